#include "recognition/RecognitionJudge.h"
#include "recognition/VoiceEmbedding.h"

#include "TestSupport.h"
#include "RecognitionFixtures.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace sayloom;
using namespace Qt::StringLiterals;
using sayloom::testing::atDistance;
using sayloom::testing::interceptJudge;
using sayloom::testing::axisVector;
using Vector = QList<float>;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();


// Four prints around a direction, for a candidate the judge will consider.
QList<Vector> fourPrints(int axis)
{
    return {atDistance(0.1, axis), atDistance(0.12, axis), atDistance(0.14, axis), atDistance(0.16, axis)};
}

} // namespace

TEST(RecognitionJudge, FingerprintOfTheBuiltInJudgeAndOfEveryChange)
{
    const RecognitionJudge &standard = RecognitionJudge::standard();
    EXPECT_EQ(standard.fingerprint(), qint64(0x9F29AA0E0292105AULL));
    EXPECT_EQ(standard.fingerprint(), -6977859170484481958LL);
    EXPECT_EQ(RecognitionJudge(standard).fingerprint(), standard.fingerprint());

    struct Change {
        const char *name;
        std::function<void(RecognitionJudge &)> apply;
    };
    const Change changes[] = {
        {"a mean", [](RecognitionJudge &j) { j.mean[3] += 1e-9; }},
        {"a deviation", [](RecognitionJudge &j) { j.sd[14] = 0.2; }},
        {"a weight", [](RecognitionJudge &j) { j.weights[0] = -j.weights[0]; }},
        {"a longer table", [](RecognitionJudge &j) { j.weights.append(0); }},
        {"tau", [](RecognitionJudge &j) { j.tau = 2.5; }},
        {"the slope", [](RecognitionJudge &j) { j.smallGallerySlope = 0.7; }},
        {"the reference", [](RecognitionJudge &j) { j.smallGalleryReference = 54; }},
        {"maxDistance", [](RecognitionJudge &j) { j.maxDistance = 0.41f; }},
        {"minCandidatePrints", [](RecognitionJudge &j) { j.minCandidatePrints = 3; }},
        {"a non-zero floor", [](RecognitionJudge &j) { j.ownSpreadFloor = 0.1; }},
        {"a finite floor distance", [](RecognitionJudge &j) { j.ownSpreadFloorMaxDistance = 0.3; }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        RecognitionJudge judge = standard;
        change.apply(judge);
        EXPECT_NE(judge.fingerprint(), standard.fingerprint());
    }
    // A floor of -0 counts as no floor.
    RecognitionJudge negativeZero = standard;
    negativeZero.ownSpreadFloor = -0.0;
    EXPECT_EQ(negativeZero.fingerprint(), standard.fingerprint());
}

TEST(RecognitionJudge, BarRisesForSmallGalleries)
{
    const RecognitionJudge &judge = RecognitionJudge::standard();
    const std::pair<int, double> bars[] = {{0, 4.8586}, {1, 4.8586}, {2, 4.3595}, {10, 3.2007},
                                           {26, 2.5128}, {52, 2.0137}, {-3, 4.8586}};
    for (const auto &[gallery, bar] : bars)
        EXPECT_NEAR(judge.bar(gallery), bar, 5e-5) << gallery;
    EXPECT_EQ(judge.bar(53), 2.0);
    EXPECT_EQ(judge.bar(60), 2.0);
}

TEST(RecognitionJudge, StatsCountOnlyUsableSpans)
{
    const Vector centroid = axisVector();
    const Vector near = atDistance(0.2);
    const float d = VoiceEmbedding::distance(near, centroid);
    const RecognitionJudge::Stats stats = RecognitionJudge::Stats::measure(
        centroid, {{near, 3.0}, {centroid, 1.0}, {near, 0.0}, {near, -2.0}, {{1, 0}, 5.0}, {Vector(8, 0.0f), 4.0}});
    EXPECT_EQ(stats.spans, 2);
    EXPECT_EQ(stats.seconds, 4.0);
    EXPECT_DOUBLE_EQ(stats.spread, (3.0 * double(d) + 1.0 * double(VoiceEmbedding::distance(centroid, centroid))) / 4.0);

    EXPECT_EQ(RecognitionJudge::Stats::measure(centroid, {{near, 0.0}}), (RecognitionJudge::Stats{0, 0, 0}));
    EXPECT_EQ(RecognitionJudge::Stats::measure(centroid, {}), (RecognitionJudge::Stats{0, 0, 0}));
}

TEST(RecognitionJudge, FeaturesOfSmallGalleries)
{
    const Vector voice = axisVector();
    EXPECT_EQ(RecognitionJudge::features(voice, 3, {}, std::nullopt, 10, 0.1), std::nullopt);
    // No person with a print of the voice's dimension.
    EXPECT_EQ(RecognitionJudge::features(voice, 3, {{{1, 0}}, {}}, std::nullopt, 10, 0.1), std::nullopt);

    // One person, no centre.
    const std::optional<RecognitionJudge::Features> one =
        RecognitionJudge::features(voice, 3, {fourPrints(1)}, std::nullopt, 10, 0.1);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->nearest, 0);
    EXPECT_EQ(one->d2, 1.0);
    EXPECT_EQ(one->d3, 1.0);
    EXPECT_EQ(one->second, -1);
    EXPECT_EQ(one->gallery, 1);
    EXPECT_EQ(one->nprints, 4);
    EXPECT_EQ(one->centered, -1);
    EXPECT_EQ(one->seconds, 10);
    EXPECT_EQ(one->spans, 3);
    EXPECT_EQ(one->spread, 0.1);
    EXPECT_GT(one->ownSpread, 0);
    const QList<double> v = RecognitionJudge::featureVector(*one);
    ASSERT_EQ(v.size(), 15);
    EXPECT_EQ(v[2], 1.0 - one->d1);
    EXPECT_EQ(v[3], 1.0 - one->d1);
    EXPECT_EQ(v[4], 0.3);
    EXPECT_EQ(v[5], 1.0);
    EXPECT_EQ(v[6], std::log1p(10.0));

    // Two people at exactly the same distance, the second also holding a print of another
    // dimension: the lower index is the nearest; d3 stays 1.0.
    const QList<QList<Vector>> tied{{atDistance(0.2, 2)}, {atDistance(0.2, 2), {1, 1}}};
    const std::optional<RecognitionJudge::Features> two =
        RecognitionJudge::features(voice, 1, tied, VoiceEmbedding::center(tied, 8), 5, 0);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->nearest, 0);
    EXPECT_EQ(two->second, 1);
    EXPECT_EQ(two->d1, two->d2);
    EXPECT_EQ(two->d3, 1.0);
    EXPECT_EQ(two->nprints, 1);
    EXPECT_NEAR(two->ownSpread, 0, 1e-6);
    // The person's mean equals the centre: no centred distance.
    EXPECT_EQ(two->centered, -1);
}

TEST(RecognitionJudge, ScoreBarAndAcceptance)
{
    RecognitionJudge::Features features;
    features.d1 = 0.2;
    features.gallery = 60;

    // A score exactly equal to the bar is not accepted.
    const RecognitionJudge atBar = interceptJudge(1.5, 1.5);
    EXPECT_EQ(atBar.score(features), 1.5);
    EXPECT_FALSE(atBar.accepts(features));
    EXPECT_TRUE(interceptJudge(1.5000001, 1.5).accepts(features));

    // d1 as float equal to the ceiling is still judged; above it never accepted.
    RecognitionJudge high = interceptJudge(100, 2);
    high.maxDistance = float(features.d1);
    EXPECT_TRUE(high.accepts(features));
    features.d1 = std::nextafter(double(high.maxDistance), 1.0);
    EXPECT_EQ(float(features.d1), high.maxDistance);
    EXPECT_TRUE(high.accepts(features));
    features.d1 = 0.21;
    EXPECT_FALSE(high.accepts(features));

    // Tables of other lengths: -infinity, never accepted, no trace line when the weights differ.
    RecognitionJudge shortWeights = high;
    shortWeights.maxDistance = 1;
    shortWeights.weights.removeLast();
    EXPECT_EQ(shortWeights.score(features), -infinity);
    EXPECT_FALSE(shortWeights.accepts(features));
    EXPECT_EQ(shortWeights.traceLine(features), std::nullopt);
    RecognitionJudge shortMean = high;
    shortMean.maxDistance = 1;
    shortMean.mean.removeLast();
    EXPECT_EQ(shortMean.score(features), -infinity);
    EXPECT_EQ(shortMean.traceLine(features), std::nullopt);
}

TEST(RecognitionJudge, OwnSpreadFloor)
{
    RecognitionJudge judge = RecognitionJudge::standard();
    RecognitionJudge::Features features;
    features.d1 = 0.2;
    features.ownSpread = -0.05;
    RecognitionJudge::Features clamped = features;
    clamped.ownSpread = 0;
    // The built-in floor only clamps a negative spread to 0.
    EXPECT_EQ(judge.score(features), judge.score(clamped));
    EXPECT_EQ(judge.ownSpreadLift(0.2, 0.1), 0);

    judge.ownSpreadFloor = 0.15;
    judge.ownSpreadFloorMaxDistance = 0.3;
    features.ownSpread = 0.1;
    RecognitionJudge::Features floored = features;
    floored.ownSpread = 0.15;
    EXPECT_EQ(judge.score(features), judge.score(floored));
    EXPECT_DOUBLE_EQ(judge.ownSpreadLift(0.2, 0.1), (0.15 - 0.1) * 2.1523 / 0.126104);
    // Above the floor distance the spread stays.
    features.d1 = 0.3;
    floored.d1 = 0.3;
    EXPECT_NE(judge.score(features), judge.score(floored));
    EXPECT_EQ(judge.ownSpreadLift(0.3, 0.1), 0);
}

TEST(RecognitionJudge, TraceLine)
{
    RecognitionJudge::Features features;
    features.nearest = 2;
    features.d1 = 0.25;
    features.d2 = 0.5;
    features.d3 = 0.75;
    features.centered = 0.4;
    features.seconds = 30;
    features.spans = 4;
    features.spread = 0.1;
    features.nprints = 5;
    features.ownSpread = 0.2;
    features.gallery = 10;
    const RecognitionJudge &judge = RecognitionJudge::standard();
    const std::optional<QString> line = judge.traceLine(features);
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->startsWith(u"[judge-trace] d1=0.250 nearest=2 score="_s + QString::asprintf("%.2f", judge.score(features))
                                 + u" bar=3.20 | d1=0.250→"_s))
        << line->toStdString();
    EXPECT_TRUE(line->contains(u" d2-d1=0.250→"_s + QString::asprintf("%+.2f", 1.28919 * (0.25 - 0.154166) / 0.121625)));
    EXPECT_TRUE(line->endsWith(u" cv²=0.160→"_s + QString::asprintf("%+.2f", -0.63834 * (0.16 - 0.21798) / 0.202683) + u'\n'));
    EXPECT_EQ(line->count(u'→'), 14);
    EXPECT_FALSE(line->contains(u"bias"_s));
}

// The trace switch is read once per process, so its cases run in child processes of this test
// program: the child test below does the work when the parent asks for it.
TEST(RecognitionJudgeTraceChild, WritesWhatTheParentAsks)
{
    const QByteArray mode = qgetenv("SAYLOOM_JUDGE_TRACE_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as a child of RecognitionJudgeTrace";
    if (mode == "flip") {
        EXPECT_FALSE(RecognitionJudge::traceEnabled());
        qputenv("SL_JUDGE_TRACE", "1");
    }
    RecognitionJudge::Features features;
    features.d1 = 0.125;
    features.nearest = 1;
    if (RecognitionJudge::traceEnabled())
        RecognitionJudge::standard().trace(features);
    if (mode == "flip") {
        // Set after the first reading: still off.
        EXPECT_FALSE(RecognitionJudge::traceEnabled());
    }
}

TEST(RecognitionJudgeTrace, SwitchedByTheVariableEvenWhenEmptyAndReadOnce)
{
    struct Case {
        const char *name;
        std::optional<QString> variable;
        QByteArray mode;
        bool writes;
    };
    const Case cases[] = {
        {"empty value", u""_s, "plain", true},
        {"any value", u"0"_s, "plain", true},
        {"absent", std::nullopt, "plain", false},
        {"set after the first reading", std::nullopt, "flip", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"SL_JUDGE_TRACE"_s);
        if (c.variable)
            environment.insert(u"SL_JUDGE_TRACE"_s, *c.variable);
        environment.insert(u"SAYLOOM_JUDGE_TRACE_CHILD"_s, QString::fromLatin1(c.mode));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--gtest_filter=RecognitionJudgeTraceChild.WritesWhatTheParentAsks"_s});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        const QString error = QString::fromUtf8(child.readAllStandardError());
        EXPECT_EQ(error.contains(u"[judge-trace] d1=0.125 nearest=1 score="_s), c.writes) << error.toStdString();
    }
}
