// The back-test's records, matching, tallies, findings and edit impacts, case by case.

#include "ArchiveFixture.h"
#include "HealthFixtures.h"
#include "TestSupport.h"

#include "health/RecognitionHealth.h"
#include "recognition/VoiceEmbedding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::RecognitionHealth;
using sayloom::testing::fixedUuid;
using sayloom::testing::decliningJudge;
using sayloom::testing::voiceAt;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

QUuid meeting(int n)
{
    return fixedUuid(n);
}

const QUuid p = fixedUuid(501), q = fixedUuid(502), r = fixedUuid(503), s = fixedUuid(504), w = fixedUuid(505);

const std::optional<RecognitionJudge> noJudge;

Outcome outcomeOf(const Query &query, const QList<EnrolledSpeaker> &enrolled, float threshold = 0.30f,
                  float margin = 0.08f, float limit = centeredLimit, const std::optional<RecognitionJudge> &judge = noJudge)
{
    return match(query, enrolled, judge, threshold, margin, limit).outcome;
}

} // namespace

// ---- Records ------------------------------------------------------------------------------------

TEST(RecognitionHealthRecords, EqualityFollowsNumbers)
{
    EXPECT_NE(Outcome::recognized(notANumber), Outcome::recognized(notANumber));
    EXPECT_EQ(Outcome::recognized(infinity), Outcome::recognized(infinity));
    EXPECT_NE(Outcome::recognized(0.1f), Outcome::confused(p, 0.1f));
    EXPECT_EQ(Outcome::wouldBeNew(infinity, std::nullopt), Outcome::wouldBeNew(infinity, std::nullopt));
    EXPECT_NE(Outcome::wouldBeNew(0.5f, p), Outcome::wouldBeNew(0.5f, std::nullopt));
    const FalseAttribution unmeasured{meeting(1), p, q, 0, std::nullopt, notANumber};
    EXPECT_NE(unmeasured, unmeasured);
    EXPECT_EQ(Outcome::confused(q, 0.2f).confusedWith(), q);
    EXPECT_EQ(Outcome::recognized(0.2f).confusedWith(), std::nullopt);
    EXPECT_FALSE(Outcome::wouldBeNew(1, p).isRecognized());
}

TEST(RecognitionHealthRecords, SeverityOrderAndRawValues)
{
    EXPECT_EQ(severityFromRawValue(3), std::nullopt);
    EXPECT_EQ(severityFromRawValue(-1), std::nullopt);
    EXPECT_EQ(severityFromRawValue(2), Severity::critical);
    EXPECT_LT(Severity::warning, Severity::critical);
    EXPECT_LT(Severity::ok, Severity::warning);
}

TEST(RecognitionHealthRecords, HarmlessImpactsAndCulpritKeys)
{
    EXPECT_TRUE(EditImpact{}.isHarmless());
    EXPECT_FALSE((EditImpact{-1, {}, {}}.isHarmless()));
    EXPECT_FALSE((EditImpact{0, {{q, u"Б"_s, -1}}, {}}).isHarmless());
    const EditImpact ambiguous{1, {}, {MeetingVerdict{meeting(1), q, Outcome::wouldBeNew(1, q)}}};
    EXPECT_FALSE(ambiguous.isHarmless());

    const Culprit legacy{p, u"А"_s, 2, std::nullopt, 1, 0.1f};
    EXPECT_EQ(legacy.key(), u"fp:00000000-0000-4000-8000-000000000501:legacy"_s);
    const Culprit tagged{p, u"А"_s, 2, QUuid(u"{a1b2c3d4-0000-4000-8000-00000000000f}"_s), 1, 0.1f};
    EXPECT_EQ(tagged.key(), u"fp:00000000-0000-4000-8000-000000000501:A1B2C3D4-0000-4000-8000-00000000000F"_s);
}

TEST(RecognitionHealthRecords, AQueryWithoutDurationIsNeverThinAndMatchedByThePlainRule)
{
    const QList<EnrolledSpeaker> gallery{{p, u"П"_s, {{voiceAt(0), meeting(2)}}}};
    const Query plain{meeting(1), p, voiceAt(0)};
    const Report report = evaluate({plain}, gallery, decliningJudge(), 1, 0, 0.30f, 0.08f, 1e9);
    EXPECT_EQ(report.thinQueries, 0);
    ASSERT_EQ(report.verdicts.size(), 1);
    EXPECT_TRUE(report.verdicts.first().outcome.isRecognized());
}

// ---- Matching -----------------------------------------------------------------------------------

TEST(BackTestMatching, PrintsOfTheQuerysOwnMeetingNeverCount)
{
    // The exact print comes from the query's meeting; the legacy print always counts.
    const QList<EnrolledSpeaker> gallery{{p, u"П"_s, {{voiceAt(0), meeting(1)}, {voiceAt(20), std::nullopt}, {voiceAt(40), meeting(2)}}}};
    const Query query{meeting(1), p, voiceAt(0)};
    EXPECT_EQ(usablePrints(gallery.first(), query), (QList<QList<float>>{voiceAt(20), voiceAt(40)}));
    const QList<CandDist> found = candidates(query, gallery);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().nearestPrintIndex, 1);
    EXPECT_EQ(found.first().nearestPrintTag, std::nullopt);
    EXPECT_FLOAT_EQ(found.first().distance, float(1 - std::cos(30 * std::numbers::pi / 180)));
}

TEST(BackTestMatching, Cases)
{
    const QList<EnrolledSpeaker> single{{p, u"П"_s, {{voiceAt(20), meeting(2)}}}};
    const Query atZero{meeting(1), p, voiceAt(0)};
    const float singleDistance = candidates(atZero, single).first().distance;

    // Two people: the gap decides.
    const QList<EnrolledSpeaker> pair{{p, u"П"_s, {{voiceAt(0), meeting(2)}}}, {q, u"К"_s, {{voiceAt(30), meeting(3)}}}};
    const Query nearP{meeting(1), p, voiceAt(5)};
    const QList<CandDist> ranked = candidates(nearP, pair);
    const float best = ranked[0].distance;
    const float gap = ranked[1].distance - ranked[0].distance;

    // The centred check: an accepted best whose voice leans away from the gallery's centre.
    const QList<EnrolledSpeaker> leaning{{p, u"П"_s, {{voiceAt(0), meeting(2)}}}, {q, u"К"_s, {{voiceAt(20), meeting(3)}}}};
    const Query aside{meeting(1), p, voiceAt(20, 0, 2)};
    const float asideDistance = candidates(aside, leaning).first().distance;

    struct Case {
        const char *name;
        Query query;
        QList<EnrolledSpeaker> gallery;
        float threshold;
        float margin;
        float limit;
        Outcome expected;
    };
    const QList<Case> cases{
        {"one candidate: infinite gap, the threshold alone", atZero, single, 0.30f, 0.08f, centeredLimit, Outcome::recognized(infinity)},
        {"one candidate beyond the threshold", atZero, single, singleDistance / 2, 0.08f, centeredLimit,
         Outcome::wouldBeNew(singleDistance, p)},
        {"best exactly at the threshold, gap exactly the margin", nearP, pair, best, gap, centeredLimit, Outcome::recognized(gap)},
        {"gap a hair below the margin", nearP, pair, 0.30f, std::nextafter(gap, 1.0f), centeredLimit, Outcome::wouldBeNew(best, p)},
        {"the winner is another person", Query{meeting(1), q, voiceAt(5)}, pair, 0.30f, 0.08f, centeredLimit,
         Outcome::confused(p, gap)},
        {"centred distance above 0.41", aside, leaning, 0.30f, 0.03f, centeredLimit, Outcome::wouldBeNew(asideDistance, p)},
        {"centred check switched off", aside, leaning, 0.30f, 0.03f, infinity,
         Outcome::recognized(candidates(aside, leaning)[1].distance - asideDistance)},
        {"no print of the centroid's length", Query{meeting(1), p, QList<float>(4, 1.0f)}, pair, 0.30f, 0.08f, centeredLimit,
         Outcome::wouldBeNew(infinity, std::nullopt)},
        {"empty gallery", atZero, {}, 0.30f, 0.08f, centeredLimit, Outcome::wouldBeNew(infinity, std::nullopt)},
    };
    for (const Case &c : cases) {
        const Match result = match(c.query, c.gallery, noJudge, c.threshold, c.margin, c.limit);
        EXPECT_EQ(result.outcome, c.expected) << c.name;
    }
    EXPECT_TRUE(match(Query{meeting(1), p, QList<float>(4, 1.0f)}, pair, noJudge, 0.3f, 0.08f, centeredLimit).candidates.isEmpty());
    const Match ranking = match(nearP, pair, noJudge, 0.3f, 0.08f, centeredLimit);
    EXPECT_EQ(ranking.candidates, (QList<CandDistPublic>{{p, ranked[0].distance}, {q, ranked[1].distance}}));
}

TEST(BackTestMatching, TheJudgeDecidesOnlyQueriesWithStatistics)
{
    const QList<EnrolledSpeaker> gallery{{p, u"П"_s, {{voiceAt(0), meeting(2)}}}};
    Query query{meeting(1), p, voiceAt(0)};
    EXPECT_TRUE(outcomeOf(query, gallery, 0.3f, 0.08f, centeredLimit, decliningJudge()).isRecognized());
    query.stats = RecognitionJudge::Stats{60, 6, 0.1};
    EXPECT_EQ(outcomeOf(query, gallery, 0.3f, 0.08f, centeredLimit, decliningJudge()), Outcome::wouldBeNew(0, p));
    RecognitionJudge accepting = decliningJudge();
    accepting.tau = -100;
    EXPECT_EQ(outcomeOf(query, gallery, 0.3f, 0.08f, centeredLimit, accepting), Outcome::recognized(infinity));
}

// ---- Tallies ------------------------------------------------------------------------------------

TEST(BackTestTallies, TwoWrongWinsInOneMeetingCountOnce)
{
    // W's prints sit where two voices of meeting 9 are; their own people have no other print.
    const QList<EnrolledSpeaker> gallery{
        {s, u"С"_s, {{voiceAt(0), meeting(9)}}},
        {r, u"Р"_s, {{voiceAt(2), meeting(9)}}},
        {w, u"В"_s, {{voiceAt(1), meeting(3)}, {voiceAt(1), meeting(4)}}},
    };
    const Report report = evaluate({{meeting(9), s, voiceAt(0)}, {meeting(9), r, voiceAt(2)}}, gallery, noJudge, 1, 0, 0.30f, 0.08f);
    ASSERT_EQ(report.falseAttributions.size(), 2);
    ASSERT_EQ(report.culprits.size(), 1);
    EXPECT_EQ(report.culprits.first().falseMeetingCount, 1);
    EXPECT_EQ(report.culprits.first().claimerName, u"В"_s);
    EXPECT_EQ(report.culprits.first().culpritPrintIndex, 0);
    EXPECT_EQ(report.culprits.first().culpritPrintMeetingID, meeting(3));
    EXPECT_EQ(report.speakerHealth.first(), (SpeakerHealth{w, u"В"_s, 0, 1, 0}));
    EXPECT_EQ(report.speakerHealth[1].missed, 1);
}

TEST(BackTestTallies, AnUnnamedVoiceKeepsItsVerdictButChargesNobody)
{
    const QList<EnrolledSpeaker> gallery{{w, u"В"_s, {{voiceAt(0), meeting(3)}}}};
    const Report report = evaluate({{meeting(9), fixedUuid(999), voiceAt(1)}}, gallery, noJudge, 1, 0, 0.30f, 0.08f);
    ASSERT_EQ(report.verdicts.size(), 1);
    EXPECT_EQ(report.verdicts.first().outcome.confusedWith(), w);
    EXPECT_TRUE(report.falseAttributions.isEmpty());
    EXPECT_TRUE(report.culprits.isEmpty());
    EXPECT_TRUE(report.findings.isEmpty());
    EXPECT_EQ(report.speakerHealth, (QList<SpeakerHealth>{{w, u"В"_s, 0, 0, 0}}));
}

TEST(BackTestTallies, TheCulpritNamesTheOutlierWithItsOwnMeeting)
{
    // W's set: prints at 0° and 40° and, after an empty print, a legacy print far off at 140°
    // (the audit's outlier). P's voice at 50° comes nearest to W's print at 40° of meeting 4.
    const QList<EnrolledSpeaker> gallery{
        {w, u"В"_s, {{voiceAt(0), meeting(3)}, {voiceAt(40), meeting(4)}, {{}, meeting(5)}, {voiceAt(140), std::nullopt}}},
        {p, u"П"_s, {{voiceAt(50), meeting(6)}}},
    };
    const Report report = evaluate({{meeting(6), p, voiceAt(50)}}, gallery, noJudge, 1, 0, 0.30f, 0.08f);
    ASSERT_EQ(report.falseAttributions.size(), 1);
    EXPECT_EQ(report.falseAttributions.first().culpritPrintIndex, 1);
    EXPECT_EQ(report.falseAttributions.first().culpritPrintMeetingID, meeting(4));
    // The culprit is the outlier, index and meeting alike: the legacy print at stored position 3.
    ASSERT_EQ(report.culprits.size(), 1);
    EXPECT_EQ(report.culprits.first().culpritPrintIndex, 3);
    EXPECT_EQ(report.culprits.first().culpritPrintMeetingID, std::nullopt);
    EXPECT_EQ(report.culprits.first().key(), u"fp:00000000-0000-4000-8000-000000000505:legacy"_s);
}

TEST(BackTestTallies, AnEmptyGalleryMakesEveryVoiceNew)
{
    const Report report = evaluate({{meeting(1), p, voiceAt(0)}}, {}, noJudge, 1, 0, 0.30f, 0.08f);
    ASSERT_EQ(report.verdicts.size(), 1);
    EXPECT_EQ(report.verdicts.first().outcome, Outcome::wouldBeNew(infinity, std::nullopt));
    EXPECT_TRUE(report.speakerHealth.isEmpty());
    EXPECT_TRUE(report.culprits.isEmpty());
}

// ---- Findings -----------------------------------------------------------------------------------

TEST(BackTestFindings, NoVerdictsNoFindings)
{
    const QList<EnrolledSpeaker> gallery{{w, u"В"_s, {{voiceAt(0), meeting(3)}, {voiceAt(3), meeting(4)}, {voiceAt(90), meeting(5)}}}};
    EXPECT_TRUE(diagnose({}, gallery, {}, noJudge, 0.30f, 0.08f).isEmpty());
}

TEST(BackTestFindings, AContaminatedSetThatClaimedNobodyHasNoAffectedMeetings)
{
    // The print at 120° drags S's mean away from S's own voice; without it S is recognised.
    const QList<EnrolledSpeaker> gallery{{s, u"С"_s, {{voiceAt(0), meeting(1)}, {voiceAt(0), meeting(2)}, {voiceAt(120), meeting(3)}}}};
    const QList<Query> queries{{meeting(1), s, voiceAt(0)}};
    const Report report = evaluate(queries, gallery, noJudge, 1, 0, 0.30f, 0.08f);
    ASSERT_EQ(report.verdicts.size(), 1);
    EXPECT_FALSE(report.verdicts.first().outcome.isRecognized());
    ASSERT_EQ(report.findings.size(), 1);
    const Finding &finding = report.findings.first();
    EXPECT_EQ(finding.severity, Severity::critical);
    EXPECT_TRUE(finding.affectedMeetings.isEmpty());
    EXPECT_EQ(finding.id, u"inc:00000000-0000-4000-8000-000000000504:00000000-0000-4000-8000-000000000003"_s);
    const auto &set = std::get<Diagnosis::ContaminatedSet>(finding.diagnosis.value);
    EXPECT_EQ(set.outlierPrintIndex, 2);
    EXPECT_EQ(set.outlierMeetingID, meeting(3));
    EXPECT_FLOAT_EQ(set.spread, 1.5f);
}

TEST(BackTestFindings, ALegacyOutlierAfterAnEmptyPrint)
{
    // A legacy print of P's voice in W's set, after an empty print: it wins P's voice for W.
    const QList<EnrolledSpeaker> gallery{
        {w, u"В"_s, {{voiceAt(0), meeting(3)}, {voiceAt(3), meeting(4)}, {{}, meeting(5)}, {voiceAt(60), std::nullopt}}},
        {p, u"П"_s, {{voiceAt(60), meeting(6)}}},
    };
    const Report report = evaluate({{meeting(6), p, voiceAt(60)}}, gallery, noJudge, 1, 0, 0.30f, 0.08f);
    ASSERT_EQ(report.findings.size(), 1);
    EXPECT_EQ(report.findings.first().id, u"inc:00000000-0000-4000-8000-000000000505:legacy"_s);
    EXPECT_EQ(report.findings.first().action, (RecommendedAction{RecommendedAction::RemoveOutlierPrint{w, 3}}));
    EXPECT_EQ(report.findings.first().affectedMeetings, QList<QUuid>{meeting(6)});
}

TEST(BackTestFindings, ALookAlikeOfDifferentLengthsHasAnInfiniteDistance)
{
    // W's first print has 4 values: its centroid cannot be compared with S's.
    QList<float> shortPrint(4, 0.0f);
    shortPrint[0] = 1;
    const QList<EnrolledSpeaker> gallery{
        {s, u"С"_s, {{voiceAt(0), meeting(1)}, {voiceAt(0), meeting(2)}}},
        {w, u"В"_s, {{shortPrint, meeting(3)}, {voiceAt(30), meeting(4)}}},
    };
    const QList<Query> queries{{meeting(1), s, voiceAt(30)}, {meeting(2), s, voiceAt(0)}};
    const Report report = evaluate(queries, gallery, noJudge, 2, 0, 0.30f, 0.08f);
    ASSERT_EQ(report.findings.size(), 1);
    const auto &pair = std::get<Diagnosis::LookAlike>(report.findings.first().diagnosis.value);
    EXPECT_EQ(pair.aID, s);
    EXPECT_EQ(pair.bID, w);
    EXPECT_EQ(pair.centroidDistance, infinity);
    EXPECT_TRUE(pair.separatesInBacktest);
    EXPECT_EQ(report.findings.first().severity, Severity::warning);
    EXPECT_EQ(report.findings.first().affectedMeetings, QList<QUuid>{meeting(1)});
}

// ---- Edit impact --------------------------------------------------------------------------------

namespace {

// P's prints lean 40° either way of P's axis; Q's voice lies at 60°, Q's print at 100°. Without P's print at -40° P's
// mean moves to 40° and takes Q's voice.
const QList<EnrolledSpeaker> impactGallery{
    {p, u"П"_s, {{voiceAt(40), meeting(1)}, {voiceAt(-40), meeting(2)}}},
    {q, u"К"_s, {{voiceAt(100), meeting(5)}}},
};
const QList<Query> impactQueries{{meeting(6), q, voiceAt(60)}, {meeting(1), p, voiceAt(-30)}};

} // namespace

TEST(EditImpact, ARemovalThatHarmsANeighbour)
{
    const RecommendedAction removal{RecommendedAction::RemoveOutlierPrint{p, 1}};
    const EditImpact impact = editImpact(removal, impactQueries, impactGallery, noJudge, 0.30f, 0.08f);
    // P's own voice of meeting 1 is recognised by the print at -40° only.
    EXPECT_EQ(impact.subjectRecallDelta, -1);
    EXPECT_EQ(impact.neighborsHarmed, (QList<SpeakerDelta>{{q, u"К"_s, -1}}));
    ASSERT_EQ(impact.newlyAmbiguous.size(), 2);
    EXPECT_EQ(impact.newlyAmbiguous[0].speakerID, q);
    EXPECT_EQ(impact.newlyAmbiguous[0].outcome.confusedWith(), p);
    EXPECT_EQ(impact.newlyAmbiguous[1].speakerID, p);
    EXPECT_FALSE(impact.isHarmless());

    // The shared "before" run gives the same.
    const Report before = evaluate(impactQueries, impactGallery, noJudge, 0, 0, 0.30f, 0.08f);
    EXPECT_EQ(editImpact(removal, before, impactQueries, impactGallery, noJudge, 0.30f, 0.08f), impact);

    const PrintRemovalPreview preview = previewPrintRemoval(1, p, impactQueries, impactGallery, noJudge, 0.30f, 0.08f);
    EXPECT_EQ(preview, (PrintRemovalPreview{0, 2}));
}

TEST(EditImpact, OtherActionsAndUnknownPrintsChangeNothing)
{
    for (const RecommendedAction &action :
         {RecommendedAction{RecommendedAction::LeaveAlone{}}, RecommendedAction{RecommendedAction::ReassignMeeting{meeting(6)}},
          RecommendedAction{RecommendedAction::RebuildFromUtterances{p}}, RecommendedAction{RecommendedAction::RemoveOutlierPrint{p, 7}},
          RecommendedAction{RecommendedAction::RemoveOutlierPrint{fixedUuid(77), 0}}})
        EXPECT_EQ(editImpact(action, impactQueries, impactGallery, noJudge, 0.30f, 0.08f), EditImpact{});
    EXPECT_EQ(previewPrintRemoval(-1, p, impactQueries, impactGallery, noJudge, 0.30f, 0.08f), PrintRemovalPreview{});
    EXPECT_EQ(withoutPrint(impactGallery, p, 2), impactGallery);
}

TEST(EditImpact, RemovingTheForeignPrintEndsAFalseAttribution)
{
    // The outlier of W's set is P's voice: without it P's voice is no longer taken for W.
    const QList<EnrolledSpeaker> gallery{
        {w, u"В"_s, {{voiceAt(0), meeting(3)}, {voiceAt(3), meeting(4)}, {voiceAt(60), meeting(5)}}},
        {p, u"П"_s, {{voiceAt(60), meeting(6)}}},
    };
    const QList<Query> queries{{meeting(6), p, voiceAt(60)}, {meeting(3), w, voiceAt(0)}};
    EXPECT_EQ(previewPrintRemoval(2, w, queries, gallery, noJudge, 0.30f, 0.08f), (PrintRemovalPreview{1, 0}));
    const EditImpact impact =
        editImpact(RecommendedAction{RecommendedAction::RemoveOutlierPrint{w, 2}}, queries, gallery, noJudge, 0.30f, 0.08f);
    EXPECT_TRUE(impact.isHarmless());
}
