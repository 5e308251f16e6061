// The matcher and the recognition policy on galleries whose distances the tests set up: people
// lean from the query's axis towards axes of their own, so each person's distance to the query
// is chosen independently.

#include "recognition/RecognitionPolicy.h"
#include "recognition/SpeakerMatcher.h"
#include "recognition/VoiceEmbedding.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"

#include "RecognitionFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sayloom;
using namespace Qt::StringLiterals;
using sayloom::testing::atDistance;
using sayloom::testing::interceptJudge;
using sayloom::testing::axisVector;
using Vector = QList<float>;
using Gallery = QList<QList<Vector>>;

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

const Vector query = axisVector();

// The float distance of the query to a person's mean print, as the matcher computes it.
float distanceTo(const QList<Vector> &prints)
{
    return VoiceEmbedding::distance(query, *VoiceEmbedding::mean(prints, query.size()));
}

// `count` prints of one person around its direction at `distance` from the query.
QList<Vector> person(double distance, int axis, int count = 1)
{
    QList<Vector> prints;
    for (int i = 0; i < count; ++i)
        prints.append(atDistance(distance, axis));
    return prints;
}


const RecognitionJudge::Stats someStats{30, 4, 0.1};

} // namespace

// ---- Matcher ------------------------------------------------------------------------------------

TEST(SpeakerMatcher, NearestCandidateRules)
{
    // One candidate at 0.20: matched, the runner-up is +infinity.
    EXPECT_EQ(SpeakerMatcher::match(query, {person(0.2, 1)}, std::nullopt, std::nullopt, 0.3f, 0.08f, infinity),
              MatchOutcome::matched(0, distanceTo(person(0.2, 1))));

    // Two at exactly the same distance: the earlier wins, the later is the runner-up at gap 0.
    const Gallery tied{person(0.2, 1), person(0.2, 1)};
    const float d = distanceTo(tied[0]);
    EXPECT_EQ(SpeakerMatcher::match(query, tied, std::nullopt, std::nullopt, 0.3f, 0.001f, infinity),
              MatchOutcome::rejected(MatchRejection::ambiguous(0, d, 1, d, 0.001f)));
    EXPECT_EQ(SpeakerMatcher::match(query, tied, std::nullopt, std::nullopt, 0.3f, 0.0f, infinity),
              MatchOutcome::matched(0, d));

    // 0.28 against 0.30 with margin 0.03.
    const Gallery close{person(0.3, 2), person(0.28, 1)};
    const MatchOutcome ambiguous = SpeakerMatcher::match(query, close, std::nullopt, std::nullopt, 0.3f, 0.03f, infinity);
    ASSERT_NE(ambiguous.rejection(), nullptr);
    EXPECT_EQ(ambiguous.rejection()->explanation({u"Анна"_s, u"Борис"_s}),
              u"неоднозначно: Борис=0.280 против Анна=0.300, отрыв 0.020 < 0.030"_s);

    // Threshold and margin equal to the values found pass; a hair less rejects.
    const float best = distanceTo(close[1]);
    const float gap = distanceTo(close[0]) - best;
    EXPECT_EQ(SpeakerMatcher::match(query, close, std::nullopt, std::nullopt, best, gap, infinity),
              MatchOutcome::matched(1, best));
    const float lower = std::nextafter(best, 0.0f);
    EXPECT_EQ(SpeakerMatcher::match(query, close, std::nullopt, std::nullopt, lower, gap, infinity),
              MatchOutcome::rejected(MatchRejection::tooFar(1, best, lower)));
    // NaN limits fail their tests.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(SpeakerMatcher::match(query, close, std::nullopt, std::nullopt, nan, 0, infinity).rejection(), nullptr);
    EXPECT_NE(SpeakerMatcher::match(query, close, std::nullopt, std::nullopt, 1, nan, infinity).rejection(), nullptr);

    // Nothing comparable.
    const Gallery foreign{{{1, 0}}, {}, {Vector(8, 0.0f)}};
    EXPECT_EQ(SpeakerMatcher::match(query, foreign, std::nullopt, std::nullopt, 0.3f, 0, infinity),
              MatchOutcome::rejected(MatchRejection::noCandidates(3)));
    EXPECT_EQ(SpeakerMatcher::match({}, close, std::nullopt, std::nullopt, 0.3f, 0, infinity),
              MatchOutcome::rejected(MatchRejection::noCandidates(2)));
    EXPECT_EQ(SpeakerMatcher::bestMatch(query, {}, std::nullopt, std::nullopt, 0.3f, 0, infinity), std::nullopt);
    EXPECT_EQ(SpeakerMatcher::bestMatch(query, {person(0.2, 1)}, std::nullopt, std::nullopt, 0.3f, 0, infinity),
              std::pair(0, distanceTo(person(0.2, 1))));
}

TEST(SpeakerMatcher, StrangerVeto)
{
    // The query sits on one side of the centre, the winner's mean on the other.
    const Vector near{1, 0.1f, 0, 0, 0, 0, 0, 0};
    const Gallery gallery{{axisVector()}, {axisVector(8, 3)}};
    const Vector center{1, 0.05f, 0, 0, 0, 0, 0, 0};
    const MatchOutcome vetoed = SpeakerMatcher::match(near, gallery, center, std::nullopt, 0.3f, 0.08f, 0.41f);
    ASSERT_NE(vetoed.rejection(), nullptr);
    const auto *veto = vetoed.rejection()->as<MatchRejection::StrangerVeto>();
    ASSERT_NE(veto, nullptr);
    EXPECT_EQ(veto->winner, 0);
    EXPECT_NEAR(veto->centered, 2.0f, 1e-5f);
    EXPECT_EQ(veto->vetoDistance, 0.41f);
    EXPECT_TRUE(SpeakerMatcher::isVetoed(near, gallery[0], center, 0.41f));

    // A veto distance of +infinity, or no centre: no veto.
    EXPECT_NE(SpeakerMatcher::match(near, gallery, center, std::nullopt, 0.3f, 0.08f, infinity).match(), nullptr);
    EXPECT_NE(SpeakerMatcher::match(near, gallery, std::nullopt, std::nullopt, 0.3f, 0.08f, 0.41f).match(), nullptr);
    EXPECT_FALSE(SpeakerMatcher::isVetoed(near, gallery[0], center, infinity));
    // A centred distance that cannot be computed never vetoes.
    EXPECT_FALSE(SpeakerMatcher::isVetoed(center, gallery[0], center, 0.41f));
    EXPECT_NE(SpeakerMatcher::match(center, gallery, center, std::nullopt, 0.3f, 0.08f, 0.41f).match(), nullptr);
}

TEST(SpeakerMatcher, JudgePath)
{
    const Gallery gallery{person(0.3, 2, 4), person(0.2, 1, 4)};
    const float d1 = distanceTo(gallery[1]);
    const SpeakerMatcher::JudgeContext accepting{interceptJudge(100), someStats};
    // The judge ignores margin and veto.
    EXPECT_EQ(SpeakerMatcher::match(query, gallery, std::nullopt, accepting, 0.1f, 1.0f, infinity),
              MatchOutcome::matched(1, d1));

    const RecognitionJudge declining = interceptJudge(-1);
    const MatchOutcome declined =
        SpeakerMatcher::match(query, gallery, std::nullopt, SpeakerMatcher::JudgeContext{declining, someStats}, 0.3f,
                              0.03f, infinity);
    const auto *judged = declined.rejection()->as<MatchRejection::JudgeDeclined>();
    ASSERT_NE(judged, nullptr);
    EXPECT_EQ(judged->winner, 1);
    EXPECT_EQ(judged->distance, d1);
    EXPECT_EQ(judged->score, -1);
    EXPECT_NEAR(judged->tau, 2.0 + 0.72 * std::log(53.0 / 2), 1e-12);
    ASSERT_TRUE(judged->detail.has_value());
    EXPECT_EQ(judged->detail->runnerUp, 0);
    EXPECT_EQ(judged->detail->runnerUpDistance, distanceTo(gallery[0]));
    EXPECT_EQ(judged->detail->gallery, 2);
    EXPECT_EQ(judged->detail->prints, 4);
    EXPECT_EQ(judged->detail->judge, declining.fingerprint());

    // Beyond the ceiling.
    RecognitionJudge strict = interceptJudge(100);
    strict.maxDistance = 0.15f;
    EXPECT_EQ(SpeakerMatcher::match(query, gallery, std::nullopt, SpeakerMatcher::JudgeContext{strict, someStats},
                                    0.3f, 0.03f, infinity),
              MatchOutcome::rejected(MatchRejection::judgeTooFar(1, d1, 0.15f)));
    // d1 equal to the ceiling is judged.
    strict.maxDistance = d1;
    EXPECT_EQ(SpeakerMatcher::match(query, gallery, std::nullopt, SpeakerMatcher::JudgeContext{strict, someStats},
                                    0.3f, 0.03f, infinity),
              MatchOutcome::matched(1, d1));

    // Three prints against a minimum of four: the nearest-candidate path decides (ambiguous here).
    const Gallery fewPrints{person(0.3, 2, 4), person(0.28, 1, 3)};
    EXPECT_NE(SpeakerMatcher::match(query, fewPrints, std::nullopt, SpeakerMatcher::JudgeContext{declining, someStats},
                                    0.3f, 0.03f, infinity)
                  .rejection()
                  ->as<MatchRejection::Ambiguous>(),
              nullptr);
    // The judge finds nobody: no candidates.
    EXPECT_EQ(SpeakerMatcher::match(query, {{{1, 0}}}, std::nullopt, accepting, 0.3f, 0.03f, infinity),
              MatchOutcome::rejected(MatchRejection::noCandidates(1)));
}

TEST(SpeakerMatcher, ConfirmsAndNearestIndex)
{
    const Gallery gallery{person(0.3, 2), person(0.1, 1)};
    EXPECT_TRUE(SpeakerMatcher::confirms(query, gallery, 1, std::nullopt, 0.3f, 0.08f, infinity));
    EXPECT_FALSE(SpeakerMatcher::confirms(query, gallery, 0, std::nullopt, 0.3f, 0.08f, infinity));
    EXPECT_FALSE(SpeakerMatcher::confirms(query, gallery, 1, std::nullopt, 0.05f, 0.08f, infinity));

    const QList<Vector> singles{{1, 0}, atDistance(0.2, 1), Vector(8, 0.0f), atDistance(0.1, 2), atDistance(0.1, 3)};
    EXPECT_EQ(SpeakerMatcher::nearestIndex(query, singles, 0.3f), 3);
    EXPECT_EQ(SpeakerMatcher::nearestIndex(query, singles, 0.05f), std::nullopt);
    EXPECT_EQ(SpeakerMatcher::nearestIndex(query, {}, 1.0f), std::nullopt);
}

TEST(MatchRejection, Explanations)
{
    const QStringList names{u"Анна"_s, u"Борис"_s, u"Вера"_s};
    struct Case {
        MatchRejection rejection;
        QString text;
    };
    const Case cases[] = {
        {MatchRejection::noCandidates(0), u"знакомых голосов с отпечатками нет"_s},
        {MatchRejection::noCandidates(4),
         u"ни один из 4 знакомых голосов не сравним (размерность отпечатка или вырожденный вектор)"_s},
        {MatchRejection::tooFar(5, 0.4567f, 0.3f), u"далеко от всех: ближайший #5=0.457 > порога 0.300"_s},
        {MatchRejection::ambiguous(0, 0.2f, 2, 0.25f, 0.08f),
         u"неоднозначно: Анна=0.200 против Вера=0.250, отрыв 0.050 < 0.080"_s},
        {MatchRejection::strangerVeto(1, 0.25f, 0.5f, 0.41f),
         u"вето чужака: Борис=0.250 в пределах порога, но центрированное 0.500 > 0.410"_s},
        {MatchRejection::judgeDeclined(2, 0.3f, 1.234, 3.2007, std::nullopt),
         u"судья не уверен: ближайший Вера=0.300, балл 1.23 ≤ 3.20"_s},
        {MatchRejection::judgeTooFar(-1, 0.45f, 0.4f), u"судья: далеко — ближайший #-1=0.450 > потолка 0.400"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.rejection.explanation(names), c.text);
}

// ---- Policy -------------------------------------------------------------------------------------

class RecognitionPolicyTest : public ::testing::Test {
protected:
    AppSettings::StoreOverride settings;
};

TEST_F(RecognitionPolicyTest, CurrentFollowsTheSettings)
{
    const RecognitionPolicy defaults = RecognitionPolicy::current();
    EXPECT_EQ(defaults.threshold, 0.30f);
    EXPECT_EQ(defaults.showMargin, 0.03f);
    EXPECT_EQ(defaults.vetoDistance, 0.41f);
    EXPECT_EQ(defaults.enrollMargin, 0.08f);
    EXPECT_EQ(defaults.judgeEnrollMargin, 0.08f);
    EXPECT_EQ(defaults.judge, RecognitionJudge::standard());

    settings.store().setObject(AppSettings::looseMatchStrictEnrollKey, false);
    const RecognitionPolicy strict = RecognitionPolicy::current();
    EXPECT_EQ(strict.showMargin, 0.08f);
    EXPECT_EQ(strict.enrollMargin, std::nullopt);

    for (const QString &key : {AppSettings::recognitionJudgeKey, AppSettings::tighterClusterMergeKey}) {
        AppSettings::StoreOverride fresh;
        fresh.store().setObject(key, false);
        EXPECT_EQ(RecognitionPolicy::current().judge, std::nullopt) << key.toStdString();
    }
    // A value that is not a Boolean counts as on.
    AppSettings::StoreOverride text;
    text.store().setObject(AppSettings::recognitionJudgeKey, u"no"_s);
    EXPECT_TRUE(RecognitionPolicy::current().judge.has_value());
}

TEST_F(RecognitionPolicyTest, EmptyGalleryHasNoCandidates)
{
    const RecognitionPolicy policy = RecognitionPolicy::current();
    const RecognitionPolicy::Gallery empty = RecognitionPolicy::Gallery::make({}, 8);
    EXPECT_EQ(empty.center, std::nullopt);
    const auto expected = RecognitionPolicy::Decision::rejected(MatchRejection::noCandidates(0));
    EXPECT_EQ(policy.decide(query, empty, std::nullopt), expected);
    EXPECT_EQ(policy.decide(query, empty, someStats), expected);
    EXPECT_EQ(policy.nearestMatch(query, {}, std::nullopt), std::nullopt);
}

TEST_F(RecognitionPolicyTest, GapOfFiveHundredthsWithAndWithoutLooseMatching)
{
    const RecognitionPolicy::Gallery gallery{{person(0.2, 1), person(0.25, 2)}, std::nullopt};
    const float best = distanceTo(gallery.printSets[0]);
    ASSERT_NEAR(distanceTo(gallery.printSets[1]) - best, 0.05f, 1e-5f);

    RecognitionPolicy loose = RecognitionPolicy::current();
    EXPECT_EQ(loose.decide(query, gallery, std::nullopt), RecognitionPolicy::Decision::matched(0, best, false));
    EXPECT_EQ(loose.nearestMatch(query, gallery.printSets, std::nullopt), std::pair(0, best));

    settings.store().setObject(AppSettings::looseMatchStrictEnrollKey, false);
    const RecognitionPolicy strict = RecognitionPolicy::current();
    const RecognitionPolicy::Decision ambiguous = strict.decide(query, gallery, std::nullopt);
    ASSERT_NE(ambiguous.rejection(), nullptr);
    EXPECT_NE(ambiguous.rejection()->as<MatchRejection::Ambiguous>(), nullptr);
    // With a clear gap and no enrolment margin, a first-stage match is always learnable.
    const RecognitionPolicy::Gallery clear{{person(0.2, 1), person(0.5, 2)}, std::nullopt};
    EXPECT_EQ(strict.decide(query, clear, std::nullopt), RecognitionPolicy::Decision::matched(0, best, true));
}

TEST_F(RecognitionPolicyTest, ThresholdAndMarginBoundariesPass)
{
    const RecognitionPolicy::Gallery gallery{{person(0.25, 2), person(0.2, 1)}, std::nullopt};
    const float best = distanceTo(gallery.printSets[1]);
    const float gap = distanceTo(gallery.printSets[0]) - best;
    RecognitionPolicy policy{
        .threshold = best, .showMargin = gap, .vetoDistance = 0.41f, .enrollMargin = {}, .judgeEnrollMargin = {}, .judge = {}};
    EXPECT_EQ(policy.decide(query, gallery, std::nullopt), RecognitionPolicy::Decision::matched(1, best, true));
    policy.enrollMargin = gap;
    EXPECT_EQ(policy.decide(query, gallery, std::nullopt), RecognitionPolicy::Decision::matched(1, best, true));
    policy.enrollMargin = std::nextafter(gap, 1.0f);
    EXPECT_EQ(policy.decide(query, gallery, std::nullopt), RecognitionPolicy::Decision::matched(1, best, false));
    policy.threshold = std::nextafter(best, 0.0f);
    EXPECT_EQ(policy.decide(query, gallery, std::nullopt),
              RecognitionPolicy::Decision::rejected(MatchRejection::tooFar(1, best, policy.threshold)));
}

TEST_F(RecognitionPolicyTest, JudgeAtThreeAndFourPrints)
{
    RecognitionPolicy policy = RecognitionPolicy::current();
    policy.judge = interceptJudge(100);
    // One person with four prints within the threshold: the judge decides, and d2 = d3 = 1.
    const RecognitionPolicy::Gallery four = RecognitionPolicy::Gallery::make({person(0.2, 1, 4)}, 8);
    const float d = distanceTo(four.printSets[0]);
    EXPECT_EQ(policy.decide(query, four, someStats), RecognitionPolicy::Decision::matched(0, d, true));
    policy.judge = interceptJudge(-1);
    const RecognitionPolicy::Decision declined = policy.decide(query, four, someStats);
    const auto *judged = declined.rejection()->as<MatchRejection::JudgeDeclined>();
    ASSERT_NE(judged, nullptr);
    EXPECT_EQ(judged->tau, policy.judge->bar(1));
    EXPECT_EQ(judged->detail->runnerUp, -1);
    EXPECT_EQ(judged->detail->runnerUpDistance, 1.0f);
    // Without statistics the judge is not asked.
    EXPECT_EQ(policy.decide(query, four, std::nullopt), RecognitionPolicy::Decision::matched(0, d, true));

    // Three prints: the first stage decides, and learning asks the judge's margin even when the
    // policy has no first-stage enrolment margin.
    const RecognitionPolicy::Gallery three{{person(0.2, 1, 3), person(0.25, 2, 3)}, std::nullopt};
    const float d3 = distanceTo(three.printSets[0]);
    policy.enrollMargin.reset();
    EXPECT_EQ(policy.decide(query, three, someStats), RecognitionPolicy::Decision::matched(0, d3, false));
    EXPECT_EQ(policy.decide(query, three, std::nullopt), RecognitionPolicy::Decision::matched(0, d3, true));
    policy.judgeEnrollMargin.reset();
    EXPECT_EQ(policy.decide(query, three, someStats), RecognitionPolicy::Decision::matched(0, d3, true));
}

TEST_F(RecognitionPolicyTest, JudgeAcceptedAboveTheThresholdIsNotLearnable)
{
    RecognitionPolicy policy = RecognitionPolicy::current();
    policy.judge = interceptJudge(100);
    const RecognitionPolicy::Gallery gallery{{person(0.35, 1, 4)}, std::nullopt};
    const float d = distanceTo(gallery.printSets[0]);
    EXPECT_EQ(policy.decide(query, gallery, someStats), RecognitionPolicy::Decision::matched(0, d, false));
    policy.judge->maxDistance = 0.3f;
    EXPECT_EQ(policy.decide(query, gallery, someStats),
              RecognitionPolicy::Decision::rejected(MatchRejection::judgeTooFar(0, d, 0.3f)));
}

TEST_F(RecognitionPolicyTest, StrangerVetoOnlyWithCentreAndFiniteVeto)
{
    const Vector near{1, 0.1f, 0, 0, 0, 0, 0, 0};
    RecognitionPolicy::Gallery gallery{{{axisVector()}, {axisVector(8, 3)}}, Vector{1, 0.05f, 0, 0, 0, 0, 0, 0}};
    RecognitionPolicy policy = RecognitionPolicy::current();
    policy.judge.reset();
    const RecognitionPolicy::Decision vetoed = policy.decide(near, gallery, std::nullopt);
    ASSERT_NE(vetoed.rejection(), nullptr);
    EXPECT_NE(vetoed.rejection()->as<MatchRejection::StrangerVeto>(), nullptr);
    EXPECT_EQ(policy.nearestMatch(near, gallery.printSets, gallery.center), std::nullopt);
    policy.vetoDistance = infinity;
    EXPECT_NE(policy.decide(near, gallery, std::nullopt).match(), nullptr);
    policy.vetoDistance = 0.41f;
    gallery.center.reset();
    EXPECT_NE(policy.decide(near, gallery, std::nullopt).match(), nullptr);
}
