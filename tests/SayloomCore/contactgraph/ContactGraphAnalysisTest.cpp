#include "ContactGraphTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

constexpr double now = 1'800'000'000;
constexpr double day = 86'400;

} // namespace

TEST(ContactGraphRecords, WeightingAndFilter)
{
    EXPECT_EQ(weightingFromRawValue(u"count"_s), Weighting::count);
    EXPECT_EQ(weightingFromRawValue(u"sizeAdjusted"_s), Weighting::sizeAdjusted);
    for (const QString &text : {u"Count"_s, u"sizeadjusted"_s, QString(), u"size"_s})
        EXPECT_FALSE(weightingFromRawValue(text));
    EXPECT_EQ(rawValue(Weighting::sizeAdjusted), u"sizeAdjusted"_s);
    EXPECT_EQ(Filter(), Filter::defaultFilter);
    EXPECT_EQ((Filter{std::nullopt, std::nullopt, Weighting::sizeAdjusted, std::nullopt}), Filter::defaultFilter);
    Filter zeroPeriod;
    zeroPeriod.periodDays = 0;
    EXPECT_NE(zeroPeriod, Filter::defaultFilter);
    EXPECT_EQ(Filter::fromChoices(0, -3, u"Count"_s, 0), Filter::defaultFilter);
    EXPECT_EQ(Filter::fromChoices(30, 4, u"count"_s, 21), (Filter{30, 4, Weighting::count, 21}));
    MeetingRecord record{QUuid::createUuid(), Date(1), u"М"_s, {}, 0, 1, {}};
    EXPECT_TRUE(record.parentProjectNames.isEmpty());
    EXPECT_TRUE(record.rootProjectNames.isEmpty());
    EXPECT_EQ(record.duration, 0);
}

TEST(ContactGraphCommunities, Examples)
{
    struct Case {
        const char *name;
        int people;
        std::vector<Link> links;
        std::vector<int> expected;
    };
    const QList<Case> cases = {
        {"no people", 0, {}, {}},
        {"no edges", 3, {}, {0, 1, 2}},
        {"zero and negative weights only", 3, links({{0, 1, 0}, {1, 2, -1}}), {0, 1, 2}},
        {"one edge and a loner", 3, links({{0, 2, 1}}), {0, 1, 0}},
        {"one edge", 2, links({{0, 1, 1}}), {0, 0}},
        {"parallel edges", 2, links({{0, 1, 1}, {1, 0, 1}}), {0, 0}},
        {"first appearance", 4, links({{0, 3, 1}, {1, 2, 1}}), {0, 1, 1, 0}},
        {"triangle and pair", 5, links({{0, 1, 1}, {1, 2, 1}, {0, 2, 1}, {3, 4, 1}}), {0, 0, 0, 1, 1}},
        {"two triangles joined", 6, links({{0, 1, 1}, {1, 2, 1}, {0, 2, 1}, {3, 4, 1}, {4, 5, 1}, {3, 5, 1}, {2, 3, 1}}), {0, 0, 0, 1, 1, 1}},
        {"path of three", 3, links({{0, 1, 1}, {1, 2, 1}}), {0, 0, 0}},
        {"path of four", 4, links({{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}), {0, 0, 1, 1}},
        {"self edge and negative weight ignored", 4, links({{0, 1, 1}, {2, 3, 1}, {1, 1, 5}, {0, 2, -1}}), {0, 0, 1, 1}},
        {"not-a-number weight ignored", 3, links({{0, 1, std::nan("")}, {1, 2, 1}}), {0, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(communities(c.people, c.links), c.expected);
    }
}

TEST(ContactGraphCommunities, EndsOnDenseRandomGraphs)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const int n = 60;
        std::vector<Link> list;
        std::uniform_int_distribution<int> person(0, n - 1);
        std::uniform_real_distribution<double> weight(0.01, 3);
        for (int e = 0; e < 600; ++e)
            list.push_back({person(random), person(random), weight(random)});
        const std::vector<int> labels = communities(n, list);
        ASSERT_EQ(labels.size(), size_t(n));
        // Numbered 0… without gaps by first appearance.
        int next = 0;
        std::vector<int> seen;
        for (int label : labels) {
            if (std::find(seen.begin(), seen.end(), label) == seen.end()) {
                EXPECT_EQ(label, next);
                seen.push_back(label);
                ++next;
            }
        }
        EXPECT_EQ(labels, communities(n, list));
    }
}

TEST(ContactGraphStrongTies, HeaviestThreePerPerson)
{
    // Person 0 has four edges of weights 5, 4, 4, 1; person 4 has four heavier ones.
    std::vector<Edge> edges = {edge(0, 1, 5), edge(0, 2, 4), edge(0, 3, 4), edge(0, 4, 1),
                               edge(4, 5, 9), edge(4, 6, 9), edge(4, 7, 9)};
    markStrongTies(edges, 8);
    EXPECT_EQ((std::vector<bool>{edges[0].isStrong, edges[1].isStrong, edges[2].isStrong, edges[3].isStrong}),
              (std::vector<bool>{true, true, true, false}));   // fourth for both of its ends
    edges[6].weight = 0.5;   // now the edge 0–4 is among person 4's top three
    for (Edge &e : edges)
        e.isStrong = false;
    markStrongTies(edges, 8);
    EXPECT_TRUE(edges[3].isStrong);

    // Equal weights: the earlier positions win (3, 5 and 7 of 3, 5, 7, 9).
    std::vector<Edge> equal(10, edge(1, 2, 0));
    for (int position : {7, 3, 9, 5})
        equal[position] = edge(0, 1, 2);
    markStrongTies(equal, 3);
    EXPECT_TRUE(equal[3].isStrong && equal[5].isStrong && equal[7].isStrong);
    EXPECT_FALSE(equal[9].isStrong);

    std::vector<Edge> none;
    markStrongTies(none, 3);
    EXPECT_TRUE(none.empty());
}

TEST(ContactGraphNames, ShortNames)
{
    EXPECT_EQ(shortName(u"Анна"_s), u"Анна"_s);
    EXPECT_EQ(shortName(QString()), QString());
    EXPECT_EQ(shortName(u"  Анна   Петрова  Ивановна "_s), u"Анна П."_s);
    EXPECT_EQ(shortName(u"Анна\u00A0Петрова"_s), u"Анна\u00A0Петрова"_s);
    EXPECT_EQ(shortName(u" Анна "_s), u" Анна "_s);
    EXPECT_EQ(shortName(u"Chloé E\u0301lise"_s), u"Chloé E\u0301."_s);   // a whole character
}

TEST(ContactGraphNames, ClusterNames)
{
    const QList<Person> list = {{personID(0), u"Анна"_s, {}, {}}, {personID(1), u"Борис Петров"_s, {}, {}},
                                {personID(2), u"Вера Сидорова"_s, {}, {}}};
    EXPECT_EQ(clusterName({0, 1, 2}, list, {}), u"Анна и Борис П."_s);
    EXPECT_EQ(clusterName({0, 2, 1}, list, {}), u"Анна и Вера С."_s);
    EXPECT_EQ(clusterName({1}, list, {}), u"Круг · Борис П."_s);
    EXPECT_EQ(clusterName({}, list, {}), u"Круг · ?"_s);
    EXPECT_EQ(clusterName({0, 1}, list, {u"Анна и Борис П."_s}), u"Анна и Борис П. (2)"_s);
    EXPECT_EQ(clusterName({0, 1}, list, {u"Анна и Борис П."_s, u"Анна и Борис П. (2)"_s}), u"Анна и Борис П. (3)"_s);
    EXPECT_EQ(clusterName({0, 1}, list, {u"Анна и Борис П."_s, u"Анна и Борис П. (3)"_s}), u"Анна и Борис П. (2)"_s);
    // Canonically equivalent names count as used.
    const QList<Person> decomposed = {{personID(0), u"Йорик"_s.normalized(QString::NormalizationForm_D), {}, {}}};
    EXPECT_EQ(clusterName({0}, decomposed, {u"Круг · Йорик"_s}), u"Круг · Йорик (2)"_s.normalized(QString::NormalizationForm_D));
}

TEST(ContactGraphClusterTag, Table)
{
    const QHash<QUuid, int> index = {{personID(0), 0}, {personID(1), 1}, {personID(2), 2}, {personID(3), 3}};
    auto repeated = [](int count, const QStringList &projects, const QStringList &parents) {
        QList<MeetingRecord> list;
        for (int i = 0; i < count; ++i)
            list.append(meetingOf({0, 1}, i, -1, projects, parents));
        return list;
    };
    struct Case {
        const char *name;
        QList<int> members;
        QStringList companies;
        QList<MeetingRecord> meetings;
        std::optional<ClusterTag> expected;
    };
    const QList<Case> cases = {
        {"project under its parent, equal counts", {0, 1, 2}, {}, repeated(10, {u"P"_s}, {u"Q"_s}), ClusterTag{u"P"_s, 1.0, true}},
        {"child sorting after its parent", {0, 1, 2}, {}, repeated(10, {u"Б"_s}, {u"А"_s}), ClusterTag{u"Б"_s, 1.0, true}},
        {"sub-project in 6 of 10", {0, 1, 2}, {}, repeated(6, {u"P"_s}, {u"Q"_s}) + repeated(4, {u"Q"_s}, {}), ClusterTag{u"P"_s, 0.6, true}},
        {"unrelated projects: the most common", {0, 1, 2}, {}, repeated(6, {u"Z"_s}, {}) + repeated(4, {u"A"_s}, {}), ClusterTag{u"Z"_s, 0.6, true}},
        {"unrelated projects, equal counts", {0, 1, 2}, {}, repeated(5, {u"Z"_s}, {}) + repeated(5, {u"A"_s}, {}), ClusterTag{u"A"_s, 0.5, true}},
        {"chain of qualifying parents", {0, 1, 2}, {}, repeated(2, {u"P"_s}, {u"Q"_s, u"R"_s}) + repeated(8, {u"X"_s}, {u"Q"_s, u"R"_s}),
         ClusterTag{u"X"_s, 0.8, true}},
        {"2 of 4 is too few", {0, 1, 2}, {}, repeated(2, {u"P"_s}, {}) + repeated(2, {}, {}), std::nullopt},
        {"3 of 10 is enough", {0, 1, 2}, {}, repeated(3, {u"P"_s}, {}) + repeated(7, {}, {}), ClusterTag{u"P"_s, 0.3, true}},
        {"company of half the members", {0, 1, 2, 3}, {u" A"_s, u"A\t"_s, u"B"_s, QString()}, {}, ClusterTag{u"A"_s, 0.5, false}},
        {"line breaks are not trimmed", {0, 1, 2, 3}, {u"A\n"_s, u"A"_s, u"B"_s, QString()}, {}, std::nullopt},
        {"three companies", {0, 1, 2}, {u"A"_s, u"B"_s, u"C"_s}, {}, std::nullopt},
        {"one member per meeting is no cluster meeting", {0, 1, 2}, {u"A"_s, u"A"_s, u"B"_s},
         {meetingOf({0, 3}, 1, -1, {u"P"_s}), meetingOf({1}, 2, -1, {u"P"_s}), meetingOf({2, 3}, 3, -1, {u"P"_s})},
         ClusterTag{u"A"_s, 2.0 / 3.0, false}},
        {"an id listed twice counts twice", {0, 1, 2}, {}, {meetingOf({0, 0}, 1, -1, {u"P"_s}), meetingOf({0, 0}, 2, -1, {u"P"_s}),
                                                            meetingOf({0, 0}, 3, -1, {u"P"_s})}, ClusterTag{u"P"_s, 1.0, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clusterTag(c.members, people(4, c.companies), c.meetings, index), c.expected);
    }
}

TEST(ContactGraphAnalysis, EmptyInputs)
{
    const Result empty = analyze({}, people(3), Filter(), Date(now));
    EXPECT_EQ(empty.stats, std::vector<PersonStats>(3));
    EXPECT_EQ(empty.allTime, std::vector<PersonStats>(3));
    EXPECT_TRUE(empty.edges.empty());
    EXPECT_EQ(empty.community, (std::vector<int>{-1, -1, -1}));
    EXPECT_TRUE(empty.clusters.isEmpty());
    EXPECT_TRUE(empty.meetings.empty());

    const Result nobody = analyze({meetingOf({0, 1}, now - day), meetingOf({}, now)}, {}, Filter(), Date(now));
    EXPECT_TRUE(nobody.stats.empty());
    EXPECT_TRUE(nobody.edges.empty());
    EXPECT_EQ(nobody.meetings, (std::vector<int>{1, 0}));
}

TEST(ContactGraphAnalysis, FiguresAndTies)
{
    Filter filter;
    filter.periodDays = 30;
    filter.maxParticipants = 4;
    const QList<MeetingRecord> meetings = {
        meetingOf({0, 1}, now - day),                 // 0: the later of the pair's two meetings
        meetingOf({0, 1}, now - 2 * day),             // 1
        meetingOf({2}, now - 3 * day),                // 2: one member, no tie
        meetingOf({0, 2}, now - 31 * day),            // 3: before the cut-off
        meetingOf({0, 1, 2}, now - 30 * day, 3),      // 4: exactly at the cut-off, 4 participants
        meetingOf({1, 2}, now - 4 * day, 4),          // 5: 5 participants, over the limit
        meetingOf({3, 3, 4}, now - 5 * day, 1),       // 6: a repeated id counts once
    };
    const Result result = analyze(meetings, people(5), filter, Date(now));
    EXPECT_EQ(result.meetings, (std::vector<int>{0, 1, 2, 6, 4}));
    EXPECT_EQ(result.allTime[0].meetings, 4);
    EXPECT_EQ(result.stats[0].meetings, 3);
    EXPECT_EQ(result.allTime[0].first, Date(now - 31 * day));
    EXPECT_EQ(result.stats[0].first, Date(now - 30 * day));
    EXPECT_EQ(result.stats[0].last, Date(now - day));
    EXPECT_EQ(result.allTime[2].meetings, 4);
    EXPECT_EQ(result.stats[2].meetings, 2);
    EXPECT_EQ(result.stats[3].meetings, 1);

    ASSERT_EQ(result.edges.size(), 4);
    const Edge &pair = result.edges[0];
    EXPECT_EQ((std::pair{pair.a, pair.b}), (std::pair{0, 1}));
    EXPECT_EQ(pair.meetings, 3);
    EXPECT_DOUBLE_EQ(pair.sizeAdjusted, 1 + 1 + 0.5);   // meeting 4 has size 3
    EXPECT_EQ(pair.last, Date(now - day));
    EXPECT_EQ(pair.weight, pair.sizeAdjusted);
    EXPECT_EQ((std::pair{result.edges[1].a, result.edges[1].b}), (std::pair{0, 2}));
    EXPECT_EQ((std::pair{result.edges[2].a, result.edges[2].b}), (std::pair{1, 2}));
    EXPECT_EQ((std::pair{result.edges[3].a, result.edges[3].b}), (std::pair{3, 4}));
    EXPECT_EQ(result.edges[3].sizeAdjusted, 1.0);   // size is at least the known members

    // A meeting of three known members and five others adds 0.25 to each pair.
    const Result large = analyze({meetingOf({0, 1, 2}, now, 5)}, people(3), Filter(), Date(now));
    for (const Edge &e : large.edges)
        EXPECT_EQ(e.sizeAdjusted, 0.25);
    Filter byCount;
    byCount.weighting = Weighting::count;
    const Result counted = analyze(meetings, people(5), byCount, Date(now));
    for (const Edge &e : counted.edges)
        EXPECT_EQ(e.weight, double(e.meetings));
}

TEST(ContactGraphAnalysis, ClustersNamedAndOrdered)
{
    // Ten triangles of ten people: sizes 4 4 3 3 3 3 3 3 3 3 → eight clusters, the larger first.
    QList<MeetingRecord> meetings;
    QList<Person> list;
    int next = 0;
    for (int group = 0; group < 10; ++group) {
        const int size = group < 2 ? 4 : 3;
        QList<int> members;
        for (int k = 0; k < size; ++k) {
            list.append({personID(next), QStringLiteral("Имя%1 Фамилия").arg(group % 2), QString(), QString()});
            members.append(next++);
        }
        for (int x = 0; x < size; ++x) {
            for (int y = x + 1; y < size; ++y) {
                MeetingRecord meeting = meetingOf({}, now - day * (x + y));
                meeting.contactIDs = {personID(members[x]), personID(members[y])};
                meeting.otherParticipantCount = 2;
                meetings.append(meeting);
            }
        }
    }
    // Two people who only met each other, and a duplicate id that takes nothing.
    list.append({personID(100), u"Пара Один"_s, {}, {}});
    list.append({personID(101), u"Пара Два"_s, {}, {}});
    list.append({personID(100), u"Двойник"_s, {}, {}});
    MeetingRecord pair = meetingOf({}, now);
    pair.contactIDs = {personID(100), personID(101)};
    meetings.append(pair);

    const Result result = analyze(meetings, list, Filter(), Date(now));
    ASSERT_EQ(result.clusters.size(), maxClusters);
    EXPECT_EQ(result.clusters[0].members.size(), 4);
    EXPECT_EQ(result.clusters[1].members.size(), 4);
    EXPECT_EQ(result.clusters[2].members, (QList<int>{8, 9, 10}));
    EXPECT_EQ(result.clusters[7].members, (QList<int>{23, 24, 25}));
    for (int person = 26; person < int(list.size()); ++person)
        EXPECT_EQ(result.community[person], -1);
    EXPECT_EQ(result.allTime[int(list.size()) - 1].meetings, 0);
    // Names repeat by short name and are numbered in cluster order.
    EXPECT_EQ(result.clusters[0].name, u"Имя0 Ф. и Имя0 Ф."_s);
    EXPECT_EQ(result.clusters[2].name, u"Имя0 Ф. и Имя0 Ф. (2)"_s);
    EXPECT_EQ(result.clusters[1].name, u"Имя1 Ф. и Имя1 Ф."_s);
    EXPECT_EQ(result.clusters[3].name, u"Имя1 Ф. и Имя1 Ф. (2)"_s);
    for (int c = 0; c < int(result.clusters.size()); ++c) {
        for (int member : result.clusters[c].members)
            EXPECT_EQ(result.community[member], c);
    }
    EXPECT_EQ(result.meetings.front(), int(meetings.size()) - 1);
}

TEST(ContactGraphAnalysis, EqualDatesListedByIndex)
{
    const Result result = analyze({meetingOf({0}, now), meetingOf({1}, now + 5), meetingOf({0}, now)}, people(2), Filter(), Date(now));
    EXPECT_EQ(result.meetings, (std::vector<int>{1, 0, 2}));
}
