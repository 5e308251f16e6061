// The change-point scan's switches, its candidates and windows, the cluster labelling and the
// scan of candidates with known window embeddings.

#include "evaluation/ChangePointScan.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::EvalHarness;
using sayloom::testing::EnvironmentVariable;

TEST(ChangePointScan, SwitchesFallBackToTheirDefaults)
{
    struct Case {
        const char *name;
        std::optional<QString> value;
        std::function<bool(const ChangePointSettings &)> holds;
    };
    const QList<Case> cases = {
        {"SL_CP_THRESH", u"0.5"_s, [](const auto &s) { return s.thresh == 0.5f; }},
        {"SL_CP_THRESH", u" 0.5"_s, [](const auto &s) { return s.thresh == 0.45f; }},
        {"SL_CP_THRESH", u"0.5abc"_s, [](const auto &s) { return s.thresh == 0.45f; }},
        {"SL_CP_MINUTT", u"2"_s, [](const auto &s) { return s.minUtt == 2.0; }},
        {"SL_CP_WINLEN", u"0"_s, [](const auto &s) { return s.winLen == 1.5; }},
        {"SL_CP_WINLEN", u"-1"_s, [](const auto &s) { return s.winLen == 1.5; }},
        {"SL_CP_WINLEN", u"1e999"_s, [](const auto &s) { return s.winLen == 1.5; }},
        {"SL_CP_WINLEN", u"2.5"_s, [](const auto &s) { return s.winLen == 2.5; }},
        {"SL_CP_HOP", u"0"_s, [](const auto &s) { return s.hop == 0.75; }},
        {"SL_CP_HOP", u"nan"_s, [](const auto &s) { return s.hop == 0.75; }},
        {"SL_CP_CENTROIDS", u"Clusters"_s, [](const auto &s) { return s.centroidMode == CentroidMode::speakers; }},
        {"SL_CP_CENTROIDS", u"clusters"_s, [](const auto &s) { return s.centroidMode == CentroidMode::clusters; }},
        {"SL_CP_CENTROIDS", u"persons"_s, [](const auto &s) { return s.centroidMode == CentroidMode::persons; }},
        {"SL_CP_MARGIN", std::nullopt, [](const auto &s) { return s.margin == 0.08f; }},
    };
    for (const Case &c : cases) {
        EnvironmentVariable variable(c.name, c.value);
        EXPECT_TRUE(c.holds(ChangePointSettings::fromEnvironment())) << c.name << " " << c.value.value_or(u"-"_s).toStdString();
    }
    EnvironmentVariable dump("SL_CP_DUMP", std::nullopt);
    EXPECT_EQ(changePointDumpPath(u"a1b2c3d4e5"_s), u"eval/cp-a1b2c3d4.json"_s);
    EXPECT_EQ(changePointDumpPath(u"a1b"_s), u"eval/cp-a1b.json"_s);
}

TEST(ChangePointScan, CandidatesWindowsAndSpeakerCentroids)
{
    ChangePointSettings settings;
    const QList<LabelledLine> lines = {
        {0, 3, u"Анна"_s, QList<float>{1, 0}, u"ровно три"_s, true},
        {3, 5.99, u"Анна"_s, QList<float>{0, 1}, u"короче"_s, true},
        {6, 9.5, u"?"_s, QList<float>{5, 5}, u"без человека"_s, false},
        {9.5, 9.5, u"Борис"_s, QList<float>{0, 2, 7}, u""_s, true},
    };
    const ChangePointInput input = changePointInput(lines, settings);
    ASSERT_EQ(input.candidates.size(), 2);
    EXPECT_EQ(input.candidates[0].text, u"ровно три"_s);
    QList<std::pair<double, double>> first;
    for (const ScanWindow &window : input.windows)
        if (window.candidate == 0)
            first.append({window.start, window.end});
    EXPECT_EQ(first, (QList<std::pair<double, double>>{{0, 1.5}, {0.75, 2.25}, {1.5, 3}, {2.25, 3}}));
    EXPECT_EQ(input.lines.size(), 4);
    // Weighted by duration (at least 0.01 s); lines without a person take no part.
    ASSERT_EQ(input.centroids.keys(), (QStringList{u"Анна"_s, u"Борис"_s}));
    EXPECT_FLOAT_EQ(input.centroids[u"Анна"_s][0], 3.0f / 5.99f);
    EXPECT_EQ(input.centroids[u"Борис"_s], (QList<float>{0, 2, 7}));
}

TEST(ChangePointScan, ClusterLabellingBreaksTiesByText)
{
    ChangePointInput input;
    input.candidates = {{0, 4, u"a"_s, u"Анна"_s}, {10, 12, u"b"_s, u"?"_s}};
    input.lines = {{0, 4, u"Анна"_s, QList<float>{1, 0}, u"a"_s, true}, {4, 6, u"?"_s, std::nullopt, u"c"_s, false}};
    // Two voices far apart: two clusters. The first candidate: 1.2 s of B, 0.8 s of A.
    const QList<CachedSpan> spans = {{0, 0.8, u"A"_s, {1, 0}}, {0.8, 2.0, u"B"_s, {0, 1}}, {4, 6, u"A"_s, {1, 0}}};
    const ClusterLabelling clusters = clusterLabelling(input, CentroidMode::clusters, spans, true, false);
    EXPECT_EQ(clusters.centroids.size(), 2);
    EXPECT_EQ(clusters.ownLabel.value(0), u"B"_s);
    EXPECT_FALSE(clusters.ownLabel.contains(1));
    // A overlaps Анна 0.8 s and "?" 2 s.
    EXPECT_EQ(clusters.personOf.value(u"A"_s), u"?"_s);
    EXPECT_EQ(clusters.personOf.value(u"B"_s), u"Анна"_s);

    // Equal overlaps go to the label first in text order.
    const QList<CachedSpan> tied = {{0, 1, u"Z"_s, {1, 0}}, {1, 2, u"Y"_s, {0, 1}}};
    EXPECT_EQ(clusterLabelling(input, CentroidMode::clusters, tied, true, false).ownLabel.value(0), u"Y"_s);

    const ClusterLabelling persons = clusterLabelling(input, CentroidMode::persons, spans, true, false);
    EXPECT_EQ(persons.ownLabel.value(0), u"Анна"_s);
    for (auto it = persons.personOf.cbegin(); it != persons.personOf.cend(); ++it)
        EXPECT_EQ(it.key(), it.value());
}

TEST(ChangePointScan, ProposesASplitWhereTheVoiceChanges)
{
    ChangePointSettings settings;
    const QString text = u"раз два три четыре пять шесть семь восемь"_s;
    const ChangePointInput input = changePointInput(
        {{0, 6, u"Анна"_s, std::nullopt, text, true}, {6, 8, u"Борис"_s, QList<float>{0, 1}, u"x"_s, true},
         {8, 10, u"Анна"_s, QList<float>{1, 0}, u"y"_s, true}},
        settings);
    QList<std::optional<QList<float>>> embeddings;
    for (const ScanWindow &window : input.windows) {
        if (window.end - window.start < 1.0)
            embeddings.append(std::nullopt);
        else
            embeddings.append(window.start < 3.0 ? QList<float>{1, 0} : QList<float>{0, 1});
    }
    const ChangePointResult result = scanCandidates(input, {input.centroids, {}, {}}, embeddings, settings);
    ASSERT_EQ(result.scans.size(), 1);
    EXPECT_EQ(result.count, 1);
    EXPECT_EQ(result.scans[0].left, u"Анна"_s);
    EXPECT_EQ(result.scans[0].right, u"Борис"_s);
    EXPECT_NEAR(result.scans[0].time, 3.0, 0.75);
    ASSERT_EQ(result.proposals.size(), 3);
    EXPECT_TRUE(result.proposals[0].startsWith(u"[   0.00→   6.00] «Анна»  cut@"_s)) << result.proposals[0].toStdString();
    EXPECT_TRUE(result.proposals[0].endsWith(u"  Анна→Борис"_s));
    EXPECT_TRUE(result.proposals[1].startsWith(u"    L: раз"_s));
    EXPECT_TRUE(result.proposals[2].startsWith(u"    R: "_s));
    EXPECT_TRUE(result.proposals[2].endsWith(u"восемь"_s));

    // A threshold the jump does not exceed: recorded, not proposed.
    ChangePointSettings strict = settings;
    strict.thresh = result.scans[0].jump;
    const ChangePointResult none = scanCandidates(input, {input.centroids, {}, {}}, embeddings, strict);
    EXPECT_EQ(none.scans.size(), 1);
    EXPECT_EQ(none.count, 0);
    EXPECT_TRUE(none.proposals.isEmpty());
    // No window embeddings: nothing is scanned.
    EXPECT_TRUE(scanCandidates(input, {input.centroids, {}, {}}, {}, settings).scans.isEmpty());
}
