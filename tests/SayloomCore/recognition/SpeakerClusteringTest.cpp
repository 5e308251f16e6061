#include "recognition/SpeakerClustering.h"
#include "recognition/SpeakerTurns.h"
#include "recognition/VoiceEmbedding.h"

#include "RecognitionFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sayloom;
using namespace Qt::StringLiterals;
using sayloom::testing::angleForDistance;
using sayloom::testing::axisVector;
using sayloom::testing::direction;
using Vector = QList<float>;
using SpeakerClustering::Span;

namespace {

// A, B, C in one plane: d(A,B) = 0.30, d(B,C) = 0.35, d(A,C) far above 0.40.
const Vector voiceA = direction(0);
const Vector voiceB = direction(angleForDistance(0.30));
const Vector voiceC = direction(angleForDistance(0.30) + angleForDistance(0.35));

QList<Span> chain()
{
    // Input order does not matter; ids are taken in sorted order.
    return {{u"C"_s, 2, voiceC}, {u"A"_s, 2, voiceA}, {u"B"_s, 2, voiceB}};
}

// Raw speakers on axes of their own, so no two of them merge.
QList<Span> apart(const QList<std::pair<QString, double>> &speakers)
{
    QList<Span> spans;
    int axis = 0;
    for (const auto &[id, seconds] : speakers)
        spans.append({id, seconds, axisVector(8, axis++)});
    return spans;
}

} // namespace

TEST(SpeakerClustering, SingleLinkageChainsToTheLastId)
{
    ASSERT_GT(VoiceEmbedding::distance(voiceA, voiceC), 0.40f);
    const SpeakerClustering::Result all = SpeakerClustering::cluster(chain(), std::nullopt, 0.40f);
    EXPECT_EQ(all.canonical, (QMap<QString, QString>{{u"A"_s, u"C"_s}, {u"B"_s, u"C"_s}, {u"C"_s, u"C"_s}}));
    EXPECT_EQ(all.canonicalSpeakers(), QSet<QString>{u"C"_s});
    EXPECT_EQ(all.centroid.keys(), QStringList{u"C"_s});
    EXPECT_EQ(all.rawDuration, (QMap<QString, double>{{u"A"_s, 2}, {u"B"_s, 2}, {u"C"_s, 2}}));
    EXPECT_TRUE(all.absorbed.isEmpty());
    // The cluster's centroid weighs every member's seconds.
    Vector expected(voiceA.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        expected[i] = (voiceC[i] * 2 + voiceA[i] * 2 + voiceB[i] * 2) / 6;
    const Vector centroid = all.centroid[u"C"_s];
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(centroid[i], expected[i], 1e-6f);

    // At 0.34 only A and B join, under B.
    const SpeakerClustering::Result pair = SpeakerClustering::cluster(chain(), std::nullopt, 0.34f);
    EXPECT_EQ(pair.canonical, (QMap<QString, QString>{{u"A"_s, u"B"_s}, {u"B"_s, u"B"_s}, {u"C"_s, u"C"_s}}));
    EXPECT_EQ(pair.centroid.keys(), (QStringList{u"B"_s, u"C"_s}));
    EXPECT_EQ(pair.centroid[u"C"_s], voiceC);
}

TEST(SpeakerClustering, DistanceEqualToTheThresholdLinks)
{
    const float d = VoiceEmbedding::distance(voiceA, voiceB);
    const QList<Span> spans{{u"A"_s, 2, voiceA}, {u"B"_s, 2, voiceB}};
    EXPECT_EQ(SpeakerClustering::cluster(spans, std::nullopt, d).canonicalSpeakers(), QSet<QString>{u"B"_s});
    EXPECT_EQ(SpeakerClustering::cluster(spans, std::nullopt, std::nextafter(d, 0.0f)).canonicalSpeakers().size(), 2);
}

TEST(SpeakerClustering, UnusableSpansAndIncomparableSpeakers)
{
    const QList<Span> spans{{u"A"_s, 0, voiceA}, {u"B"_s, 3, {}}, {u"C"_s, -1, voiceC}, {u"D"_s, 1.5, voiceB}};
    const SpeakerClustering::Result one = SpeakerClustering::cluster(spans, std::nullopt, 0.4f);
    EXPECT_EQ(one.rawDuration.keys(), QStringList{u"D"_s});
    EXPECT_EQ(one.canonical, (QMap<QString, QString>{{u"D"_s, u"D"_s}}));
    EXPECT_EQ(one.centroid, one.rawCentroid);
    EXPECT_EQ(SpeakerClustering::cluster({}, SpeakerClustering::MicroAbsorb::standard(), 0.4f),
              SpeakerClustering::Result{});

    // A raw speaker whose spans differ in dimension adds only the common part; speakers of other
    // dimensions or zero norm stay apart unless the threshold is infinite.
    const QList<Span> mixed{{u"A"_s, 1, {1, 0, 0}}, {u"A"_s, 1, {1, 2}}, {u"B"_s, 1, {1, 0}}, {u"Z"_s, 1, {0, 0, 0}}};
    const SpeakerClustering::Result kept = SpeakerClustering::cluster(mixed, std::nullopt, 1.9f);
    EXPECT_EQ(kept.rawCentroid[u"A"_s], (Vector{1, 1, 0}));
    EXPECT_EQ(kept.canonicalSpeakers().size(), 3);
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(SpeakerClustering::cluster(mixed, std::nullopt, infinity).canonicalSpeakers(), QSet<QString>{u"Z"_s});
}

TEST(SpeakerClustering, MicroClusterAbsorption)
{
    const auto standard = SpeakerClustering::MicroAbsorb::standard();
    EXPECT_EQ(standard.maxSpeech, 15.0);
    EXPECT_EQ(standard.minHostShare, 0.9);

    // 120, 10 and 4 s: both small clusters join the 120 s one.
    QList<Span> spans = apart({{u"main"_s, 120}, {u"s10"_s, 10}, {u"s4"_s, 4}});
    spans.append({u"s4b"_s, 1, axisVector(8, 2)});   // a second raw speaker of the 4 s cluster
    const SpeakerClustering::Result absorbed = SpeakerClustering::cluster(spans, standard, 0.4f);
    EXPECT_EQ(absorbed.canonicalSpeakers(), QSet<QString>{u"main"_s});
    EXPECT_EQ(absorbed.centroid.keys(), QStringList{u"main"_s});
    EXPECT_EQ(absorbed.centroid[u"main"_s], axisVector(8, 0));
    EXPECT_EQ(absorbed.absorbed.size(), 2);
    EXPECT_EQ(absorbed.absorbed[u"s10"_s], (SpeakerClustering::Result::Absorbed{u"main"_s, 10, {u"s10"_s}}));
    EXPECT_EQ(absorbed.absorbed[u"s4b"_s],
              (SpeakerClustering::Result::Absorbed{u"main"_s, 5, {u"s4"_s, u"s4b"_s}}));
    EXPECT_EQ(absorbed.absorbedMembers(), (QSet<QString>{u"s10"_s, u"s4"_s, u"s4b"_s}));
    EXPECT_EQ(absorbed.rawCentroid.size(), 4);

    struct Case {
        const char *name;
        QList<std::pair<QString, double>> speakers;
        double minHostShare;
        QSet<QString> canonical;
    };
    const Case cases[] = {
        {"100/20/5: share 0.83", {{u"a"_s, 100}, {u"b"_s, 20}, {u"c"_s, 5}}, 0.9, {u"a"_s, u"b"_s, u"c"_s}},
        {"10/5: no host", {{u"a"_s, 10}, {u"b"_s, 5}}, 0.9, {u"a"_s, u"b"_s}},
        {"a host of exactly 15 s", {{u"a"_s, 15}, {u"b"_s, 14.9}}, 0.9, {u"a"_s}},
        {"equal hosts: the smaller id", {{u"b"_s, 50}, {u"a"_s, 50}, {u"c"_s, 5}}, 0.5, {u"a"_s, u"b"_s}},
        {"equal hosts under the share", {{u"b"_s, 50}, {u"a"_s, 50}, {u"c"_s, 5}}, 0.51, {u"a"_s, u"b"_s, u"c"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SpeakerClustering::Result result =
            SpeakerClustering::cluster(apart(c.speakers), SpeakerClustering::MicroAbsorb{15, c.minHostShare}, 0.4f);
        EXPECT_EQ(result.canonicalSpeakers(), c.canonical);
    }
}

// ---- Turns --------------------------------------------------------------------------------------

TEST(SpeakerTurns, MergeTable)
{
    using SpeakerTurns::Turn;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        QList<SpeakerTurns::Span> spans;
        QList<Turn> turns;
    };
    const Case cases[] = {
        {"a turn of B between turns of A",
         {{0, 3, u"A"_s}, {4.5, 6, u"A"_s}, {6, 8, u"B"_s}, {9, 10, u"A"_s}},
         {{0, 6, u"A"_s}, {6, 8, u"B"_s}, {9, 10, u"A"_s}}},
        {"gap of exactly 2 s", {{0, 3, u"A"_s}, {5, 6, u"A"_s}}, {{0, 6, u"A"_s}}},
        {"gap above 2 s", {{0, 3, u"A"_s}, {5.01, 6, u"A"_s}}, {{0, 3, u"A"_s}, {5.01, 6, u"A"_s}}},
        {"a span inside the turn", {{0, 10, u"A"_s}, {2, 4, u"A"_s}}, {{0, 10, u"A"_s}}},
        {"empty, reversed and NaN spans",
         {{1, 1, u"A"_s}, {5, 4, u"A"_s}, {nan, 3, u"B"_s}, {0, nan, u"B"_s}, {2, 3, u"C"_s}},
         {{2, 3, u"C"_s}}},
        {"reverse time order", {{9, 10, u"A"_s}, {6, 8, u"B"_s}, {4.5, 6, u"A"_s}, {0, 3, u"A"_s}},
         {{0, 6, u"A"_s}, {6, 8, u"B"_s}, {9, 10, u"A"_s}}},
        {"equal starts keep their order", {{0, 2, u"B"_s}, {0, 3, u"A"_s}}, {{0, 2, u"B"_s}, {0, 3, u"A"_s}}},
        {"overlapping speakers stay apart", {{0, 5, u"A"_s}, {3, 6, u"B"_s}, {4, 7, u"A"_s}},
         {{0, 5, u"A"_s}, {3, 6, u"B"_s}, {4, 7, u"A"_s}}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeakerTurns::merge(c.spans, 2.0), c.turns);
    }
}
