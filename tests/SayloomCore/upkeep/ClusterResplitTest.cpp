#include "upkeep/ClusterResplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sayloom;
using namespace Qt::StringLiterals;

namespace {

// A unit vector in the plane of the first two axes at `degrees`, padded to five dimensions. Two
// such vectors lie 1 − cos(angle between them) apart.
QList<float> direction(double degrees)
{
    const double radians = degrees * M_PI / 180.0;
    return {float(std::cos(radians)), float(std::sin(radians)), 0.0f, 0.0f, 0.0f};
}

// Two vectors exactly 0.45 apart in single precision: cos = 220 / (20 · 20) = 0.55.
const QList<float> exactA{20, 0, 0, 0, 0};
const QList<float> exactB{11, 15, 7, 2, 1};

// The angle whose cosine distance from 0° is `distance`.
double degreesApart(double distance)
{
    return std::acos(1.0 - distance) * 180.0 / M_PI;
}

// `first` spans near 0°, then `second` spans at the given distance, all of one cluster "A".
QList<ClusterResplit::Span> twoVoices(int first, int second, double distance, const QString &label = u"A"_s)
{
    QList<ClusterResplit::Span> spans;
    const bool exact = distance == 0.45;
    for (int i = 0; i < first; ++i)
        spans.append({label, exact ? exactA : direction(0), 1.0});
    for (int i = 0; i < second; ++i)
        spans.append({label, exact ? exactB : direction(degreesApart(distance)), 1.0});
    return spans;
}

// A probe that knows two people: "Анна" near 0° and "Борис" near the other side.
struct Probe {
    std::optional<std::pair<QString, float>> nearZero;
    std::optional<std::pair<QString, float>> farSide;
    int calls = 0;

    ClusterResplit::IdentityProbe function()
    {
        return [this](const QList<float> &centroid) -> std::optional<ClusterResplit::Identity> {
            ++calls;
            const bool zero = centroid.size() > 1 && std::fabs(centroid[1]) < 1e-4f;
            return zero ? nearZero : farSide;
        };
    }
};

const ClusterResplit::Policy standard = ClusterResplit::Policy::standard();
const ClusterResplit::Policy wide = ClusterResplit::Policy::wide();

} // namespace

TEST(ClusterResplit, NoSpansGiveNoLabelsAndTheCentroidsUnchanged)
{
    const QMap<QString, QList<float>> centroids{{u"A"_s, {1, 2}}};
    Probe probe;
    const ClusterResplit::Result result = ClusterResplit::resplit({}, centroids, wide, probe.function());
    EXPECT_TRUE(result.canonical.isEmpty());
    EXPECT_EQ(result.centroids, centroids);
    EXPECT_TRUE(result.splits.isEmpty());
    EXPECT_EQ(probe.calls, 0);
}

TEST(ClusterResplit, SplitsOnlyClustersOfSixteenSpansWithEightOnEachSide)
{
    struct Case {
        int first, second;
        bool splits;
    };
    const Case cases[] = {{8, 7, false}, {8, 8, true}, {9, 7, false}, {20, 8, true}};
    for (const Case &c : cases) {
        Probe probe{std::pair{u"Анна"_s, 0.1f}, std::pair{u"Борис"_s, 0.1f}};
        const auto result = ClusterResplit::resplit(twoVoices(c.first, c.second, 0.6), {}, standard, probe.function());
        EXPECT_EQ(!result.splits.isEmpty(), c.splits) << c.first << "+" << c.second;
    }
}

TEST(ClusterResplit, EmptyEmbeddingsKeepTheirLabelAndDoNotCount)
{
    QList<ClusterResplit::Span> spans = twoVoices(8, 7, 0.6);
    for (int i = 0; i < 5; ++i)
        spans.append({u"A"_s, {}, 1.0});
    Probe probe{std::pair{u"Анна"_s, 0.1f}, std::pair{u"Борис"_s, 0.1f}};
    EXPECT_TRUE(ClusterResplit::resplit(spans, {}, standard, probe.function()).splits.isEmpty());

    spans = twoVoices(8, 8, 0.6);
    spans.insert(3, {u"A"_s, {}, 1.0});
    const auto result = ClusterResplit::resplit(spans, {}, standard, probe.function());
    ASSERT_EQ(result.splits.size(), 1);
    EXPECT_EQ(result.canonical[3], u"A"_s);
}

TEST(ClusterResplit, TheDecisionTableOfTheTwoAnswers)
{
    using Answer = std::optional<std::pair<QString, float>>;
    const Answer none;
    struct Case {
        const char *name;
        int majority, minority;
        double apart;
        Answer majorityAnswer, minorityAnswer;
        bool standardSplits, wideSplits;
        QString identity;
    };
    const Case cases[] = {
        {"different names, minority near", 10, 8, 0.5, std::pair{u"Анна"_s, 0.5f}, std::pair{u"Борис"_s, 0.19f}, true,
         true, u"Борис"_s},
        {"different names, minority at the bound", 10, 8, 0.5, std::pair{u"Анна"_s, 0.1f},
         std::pair{u"Борис"_s, 0.2f}, false, false, {}},
        {"same name", 10, 8, 0.5, std::pair{u"Анна"_s, 0.1f}, std::pair{u"Анна"_s, 0.1f}, false, false, {}},
        {"sub-centroids too close", 10, 8, 0.29, std::pair{u"Анна"_s, 0.1f}, std::pair{u"Борис"_s, 0.1f}, false,
         false, {}},
        {"majority near, minority unknown", 10, 8, 0.5, std::pair{u"Анна"_s, 0.1f}, none, false, true, {}},
        {"majority near, minority unknown, below the one-sided bound", 10, 8, 0.44, std::pair{u"Анна"_s, 0.1f}, none,
         false, false, {}},
        {"minority near, majority unknown, at the bound", 10, 8, 0.45, none, std::pair{u"Борис"_s, 0.1f}, false, true,
         u"Борис"_s},
        {"nobody recognised", 10, 8, 0.6, none, none, false, false, {}},
    };
    for (const Case &c : cases) {
        for (const bool isWide : {false, true}) {
            Probe probe{c.majorityAnswer, c.minorityAnswer};
            const auto result = ClusterResplit::resplit(twoVoices(c.majority, c.minority, c.apart), {},
                                                        isWide ? wide : standard, probe.function());
            const bool expected = isWide ? c.wideSplits : c.standardSplits;
            ASSERT_EQ(result.splits.size(), expected ? 1 : 0) << c.name << (isWide ? " (wide)" : " (standard)");
            if (!expected)
                continue;
            const ClusterResplit::Split &split = result.splits.first();
            EXPECT_EQ(split.from, u"A"_s);
            EXPECT_EQ(split.recovered, u"A#1"_s);
            EXPECT_EQ(split.spanCount, c.minority);
            EXPECT_EQ(split.recoveredIdentity, c.identity) << c.name;
            const float distance =
                c.identity.isEmpty() ? std::numeric_limits<float>::infinity() : c.minorityAnswer->second;
            EXPECT_EQ(split.distance, distance);
            EXPECT_NEAR(split.apart, c.apart, 1e-5);
            if (c.apart == 0.45) {
                EXPECT_EQ(split.apart, 0.45f);
            }
            for (int i = 0; i < c.majority + c.minority; ++i)
                EXPECT_EQ(result.canonical[i], i < c.majority ? u"A"_s : u"A#1"_s) << c.name << " span " << i;
        }
    }
}

TEST(ClusterResplit, WithEqualSidesTheGroupSeededFromTheLastSpanMoves)
{
    Probe probe{std::pair{u"Анна"_s, 0.1f}, std::pair{u"Борис"_s, 0.1f}};
    // The first span lies on the far side, so that the far side is group A.
    QList<ClusterResplit::Span> spans = twoVoices(8, 8, 0.6);
    std::rotate(spans.begin(), spans.begin() + 8, spans.end());
    const auto result = ClusterResplit::resplit(spans, {}, standard, probe.function());
    ASSERT_EQ(result.splits.size(), 1);
    EXPECT_EQ(result.splits.first().recoveredIdentity, u"Анна"_s);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(result.canonical[i], i < 8 ? u"A"_s : u"A#1"_s);
}

TEST(ClusterResplit, NumbersSplitsOverTheWholeCallAndGoesDeeperWithWide)
{
    // Clusters "A" and "B", each two people.
    QList<ClusterResplit::Span> spans = twoVoices(10, 8, 0.6, u"B"_s) + twoVoices(10, 8, 0.6, u"A"_s);
    Probe probe{std::pair{u"Анна"_s, 0.1f}, std::pair{u"Борис"_s, 0.1f}};
    auto result = ClusterResplit::resplit(spans, {}, standard, probe.function());
    ASSERT_EQ(result.splits.size(), 2);
    EXPECT_EQ(result.splits[0].recovered, u"A#1"_s);   // labels are processed in order
    EXPECT_EQ(result.splits[1].recovered, u"B#2"_s);

    // Three people in one cluster: 20 at 0°, 10 at 90°, 10 at 180° (the second pass splits the
    // part moved off first).
    QList<ClusterResplit::Span> three;
    for (int i = 0; i < 20; ++i)
        three.append({u"X"_s, direction(0), 1});
    for (int i = 0; i < 10; ++i)
        three.append({u"X"_s, direction(100), 1});
    for (int i = 0; i < 10; ++i)
        three.append({u"X"_s, direction(180), 1});
    const ClusterResplit::IdentityProbe byAngle = [](const QList<float> &c) -> std::optional<ClusterResplit::Identity> {
        const double angle = std::atan2(c[1], c[0]) * 180.0 / M_PI;
        if (std::fabs(angle) < 5)
            return ClusterResplit::Identity{u"Анна"_s, 0.05f};
        if (std::fabs(angle - 100) < 5)
            return ClusterResplit::Identity{u"Борис"_s, 0.05f};
        if (std::fabs(std::fabs(angle) - 180) < 5)
            return ClusterResplit::Identity{u"Вера"_s, 0.05f};
        return std::nullopt;
    };
    // Wide: the first pass moves the two unknown-looking people off Анна's voice, the second pass
    // (restricted to the labels the first touched) separates Борис from Вера.
    result = ClusterResplit::resplit(three, {}, wide, byAngle);
    ASSERT_EQ(result.splits.size(), 2);
    EXPECT_EQ(result.splits[0].from, u"X"_s);
    EXPECT_EQ(result.splits[0].recovered, u"X#1"_s);
    EXPECT_TRUE(result.splits[0].recoveredIdentity.isEmpty());
    EXPECT_EQ(result.splits[0].spanCount, 20);
    EXPECT_EQ(result.splits[1].from, u"X#1"_s);
    EXPECT_EQ(result.splits[1].recovered, u"X#1#2"_s);
    EXPECT_EQ(result.splits[1].recoveredIdentity, u"Вера"_s);
    EXPECT_EQ(result.canonical.count(u"X"_s), 20);
    EXPECT_EQ(result.canonical.count(u"X#1"_s), 10);
    EXPECT_EQ(result.canonical.count(u"X#1#2"_s), 10);

    ClusterResplit::Policy shallow = wide;
    shallow.maxDepth = 0;   // counts as 1
    EXPECT_EQ(ClusterResplit::resplit(three, {}, shallow, byAngle).splits.size(), 1);
}

TEST(ClusterResplit, CentroidsOfTouchedLabelsAreTheMeansOfTheirEmbeddings)
{
    Probe probe{std::pair{u"Анна"_s, 0.1f}, std::pair{u"Борис"_s, 0.1f}};
    QList<ClusterResplit::Span> spans = twoVoices(10, 8, 0.6);
    spans.append({u"C"_s, direction(45), 1});
    const QMap<QString, QList<float>> centroids{{u"A"_s, {9, 9, 9, 9, 9}}, {u"C"_s, {7, 7, 7, 7, 7}}};
    const auto result = ClusterResplit::resplit(spans, centroids, standard, probe.function());
    ASSERT_EQ(result.splits.size(), 1);
    EXPECT_EQ(result.centroids.value(u"C"_s), (QList<float>{7, 7, 7, 7, 7}));
    const QList<float> parent = result.centroids.value(u"A"_s);
    const QList<float> moved = result.centroids.value(u"A#1"_s);
    ASSERT_EQ(parent.size(), 5);
    ASSERT_EQ(moved.size(), 5);
    EXPECT_FLOAT_EQ(parent[0], direction(0)[0]);
    EXPECT_FLOAT_EQ(moved[1], direction(degreesApart(0.6))[1]);
}

TEST(ClusterResplit, TwoMeansAndCentroidEdgeCases)
{
    EXPECT_FALSE(ClusterResplit::twoMeans({{1, 0}}, 30));
    EXPECT_FALSE(ClusterResplit::twoMeans({{1, 0}, {1, 0}, {1, 0}}, 30));   // one group runs empty
    const auto zero = ClusterResplit::twoMeans({{1, 0}, {0, 1}}, 0);
    ASSERT_TRUE(zero);
    EXPECT_TRUE(zero->first.isEmpty());
    EXPECT_FLOAT_EQ(zero->apart, 1.0f);
    EXPECT_TRUE(ClusterResplit::centroid({}).isEmpty());
    EXPECT_TRUE(ClusterResplit::centroid({{}, {1, 2}}).isEmpty());
    // Shorter vectors add nothing to the missing components but count in the division.
    EXPECT_EQ(ClusterResplit::centroid({{2, 4}, {2}}), (QList<float>{2, 2}));
}
