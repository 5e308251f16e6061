#include "ContactGraphTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

#include <cstring>
#include <random>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

constexpr double day = 86'400;
const QTimeZone moscow(QByteArrayLiteral("Europe/Moscow"));
// 2026-12-17 12:00 in Moscow.
const double now = double(QDateTime(QDate(2026, 12, 17), QTime(12, 0), moscow).toMSecsSinceEpoch()) / 1000;

MeetingRecord timed(std::initializer_list<int> members, double date, double hours, QStringList roots = {})
{
    MeetingRecord meeting = meetingOf(members, date);
    meeting.duration = hours * 3600;
    meeting.rootProjectNames = roots;
    return meeting;
}

Insights insightsOf(const QList<MeetingRecord> &meetings, int peopleCount, std::optional<qint64> recentDays = std::nullopt)
{
    const QList<Person> list = people(peopleCount);
    const Result result = analyze(meetings, list, Filter(), Date(now));
    return insights(meetings, list, result, Date(now), moscow, recentDays);
}

// A result with clusters given by hand: `groups` lists each cluster's members.
Result resultWith(int peopleCount, const QList<QList<int>> &groups, std::vector<Edge> edges)
{
    Result result;
    result.stats.assign(peopleCount, PersonStats{1, Date(0), Date(0)});
    result.allTime = result.stats;
    result.community.assign(peopleCount, -1);
    for (int c = 0; c < int(groups.size()); ++c) {
        result.clusters.append(Cluster{QStringLiteral("К%1").arg(c), groups[c], std::nullopt});
        for (int member : groups[c])
            result.community[member] = c;
    }
    result.edges = std::move(edges);
    return result;
}

} // namespace

TEST(ContactGraphInsights, NoMeetings)
{
    const Insights empty = insightsOf({}, 2);
    ASSERT_EQ(empty.weekStarts.size(), 52);
    EXPECT_EQ(empty.weekStarts.first(), Date(now - 52 * 7 * day));
    EXPECT_EQ(empty.weekStarts.last(), Date(now - 7 * day));
    EXPECT_EQ(empty.groupHours, std::vector<std::vector<double>>(52, std::vector<double>(1, 0.0)));
    EXPECT_EQ(empty.projectSeries, (QList<ProjectSeries>{{u"Без проекта"_s, ProjectSeries::Kind::unfiled}}));
    EXPECT_EQ(empty.projectHours, std::vector<std::vector<double>>(52, std::vector<double>(1, 0.0)));
    EXPECT_EQ(empty.historyStart, Date(now));
    EXPECT_EQ(empty.monthStarts.size(), 12);
    EXPECT_EQ(empty.monthly, std::vector<std::vector<qint64>>(2, std::vector<qint64>(12, 0)));
    EXPECT_EQ(empty.betweenness, (std::vector<double>{0, 0}));
    EXPECT_EQ(empty.trends, std::vector<Trend>(2));
}

TEST(ContactGraphInsights, WeekGrid)
{
    const double gridStart = now - 364 * day;
    const Insights grid = insightsOf({timed({0, 1}, now, 2), timed({0}, gridStart, 1), timed({0}, gridStart - 1, 5),
                                      timed({0}, now - day, 0), timed({5}, now - day, 3), timed({0}, now + 1, 4)},
                                     2);
    EXPECT_EQ(grid.groupHours[51][0], 2.0);   // at now: the last bucket, no cluster
    EXPECT_EQ(grid.groupHours[0][0], 1.0);    // 364 days back: the first bucket
    double total = 0;
    for (const auto &row : grid.groupHours)
        for (double hours : row)
            total += hours;
    EXPECT_EQ(total, 3.0);   // earlier, zero-length, memberless and future meetings add nothing
    EXPECT_EQ(grid.monthly[0][11], 2);   // the zero-length meeting still counts in the month grid
}

TEST(ContactGraphInsights, GroupHoursSplitAmongMembers)
{
    const QList<Person> list = people(4);
    const QList<MeetingRecord> meetings = {timed({0, 3}, now - day, 2)};
    const Result result = resultWith(4, {{0, 1, 2}}, {});
    const Insights grid = insights(meetings, list, result, Date(now), moscow);
    EXPECT_EQ(grid.groupHours[51][0], 1.0);
    EXPECT_EQ(grid.groupHours[51][1], 1.0);
}

TEST(ContactGraphInsights, ProjectSeries)
{
    QList<MeetingRecord> meetings;
    const QStringList names = {u"П1"_s, u"П2"_s, u"П3"_s, u"П4"_s, u"П5"_s, u"П6"_s, u"П7"_s};
    for (int i = 0; i < int(names.size()); ++i)
        meetings.append(timed({0}, now - day, 10 - i, {names[i]}));
    meetings.append(timed({0}, now - day, 3, {u"A"_s, u"A"_s, u"B"_s}));
    meetings.append(timed({0}, now - day, 1, {QString()}));
    const Insights seven = insightsOf(meetings, 1);
    ASSERT_EQ(seven.projectSeries.size(), 8);
    EXPECT_EQ(seven.projectSeries[0], (ProjectSeries{u"П1"_s, ProjectSeries::Kind::project}));
    EXPECT_EQ(seven.projectSeries[5], (ProjectSeries{u"П6"_s, ProjectSeries::Kind::project}));
    EXPECT_EQ(seven.projectSeries[6], (ProjectSeries{u"Другие проекты"_s, ProjectSeries::Kind::otherProjects}));
    EXPECT_EQ(seven.projectSeries[7], (ProjectSeries{u"Без проекта"_s, ProjectSeries::Kind::unfiled}));
    const std::vector<double> &week = seven.projectHours[51];
    EXPECT_EQ(week[6], 4.0 + 1.5 + 1.5);   // П7 and both halves of the A and B meeting
    EXPECT_EQ(week[7], 1.0);

    const Insights six = insightsOf(meetings.mid(0, 6), 1);
    EXPECT_EQ(six.projectSeries.size(), 7);
    // Equal totals: the name that sorts first.
    const Insights equal = insightsOf({timed({0}, now - day, 1, {u"Б"_s}), timed({0}, now - day, 1, {u"А"_s})}, 1);
    EXPECT_EQ(equal.projectSeries.first().name, u"А"_s);
}

TEST(ContactGraphInsights, MonthGrid)
{
    const double monthStart = double(QDateTime(QDate(2026, 12, 1), QTime(0, 0), moscow).toMSecsSinceEpoch()) / 1000;
    const Insights grid = insightsOf({meetingOf({0}, monthStart), meetingOf({0}, monthStart - 1), meetingOf({1}, now)}, 2);
    ASSERT_EQ(grid.monthStarts.size(), 12);
    EXPECT_EQ(grid.monthStarts.last(), Date(monthStart));
    EXPECT_EQ(grid.monthStarts.first(), Date(double(QDateTime(QDate(2026, 1, 1), QTime(0, 0), moscow).toMSecsSinceEpoch()) / 1000));
    EXPECT_EQ(grid.monthly[0][11], 1);
    EXPECT_EQ(grid.monthly[0][10], 1);
    EXPECT_EQ(grid.monthly[1][11], 1);
}

TEST(ContactGraphInsights, MonthStartsInAZoneWithAGapAtMidnight)
{
    // Santiago de Chile moved its clocks forward at midnight on 2026-09-06: that day starts at 01:00.
    const QTimeZone santiago(QByteArrayLiteral("America/Santiago"));
    const double later = double(QDateTime(QDate(2026, 9, 20), QTime(12, 0), santiago).toMSecsSinceEpoch()) / 1000;
    const Insights grid = insights({}, {}, Result(), Date(later), santiago);
    ASSERT_EQ(grid.monthStarts.size(), 12);
    for (Date start : grid.monthStarts) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(start.secondsSince1970() * 1000), santiago);
        EXPECT_EQ(local.date().day(), 1);
    }
}

TEST(ContactGraphInsights, HistoryStart)
{
    EXPECT_EQ(historyStart({Date(now - 95 * day), Date(now), Date(now - 30 * day)}, Date(now)), Date(now - 30 * day));
    EXPECT_EQ(historyStart({Date(now - 90 * day), Date(now), Date(now - 30 * day)}, Date(now)), Date(now - 90 * day));
    EXPECT_EQ(historyStart({Date(now + day)}, Date(now)), Date(now));
    EXPECT_EQ(historyStart({}, Date(now)), Date(now));
}

TEST(ContactGraphInsights, TrendWindows)
{
    struct Case {
        const char *name;
        double historyDays;
        std::optional<qint64> requested;
        int recent;
        int before;
    };
    const QList<Case> cases = {
        {"30 days", 30, std::nullopt, 0, 0},
        {"400 days", 400, std::nullopt, 90, 180},
        {"120 days, 30 asked", 120, 30, 30, 60},
        {"50 days, 30 asked", 50, 30, 25, 25},
        {"14 asked", 400, 14, 0, 0},
        {"100.5 days", 100.5, std::nullopt, 34, 67},
        {"120 days", 120, std::nullopt, 40, 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A chain of meetings every 50 days back to the history start.
        QList<MeetingRecord> meetings;
        for (double back = 0; back < c.historyDays; back += 50)
            meetings.append(meetingOf({0}, now - back * day));
        meetings.append(meetingOf({0}, now - c.historyDays * day));
        const Insights grid = insightsOf(meetings, 1, c.requested);
        EXPECT_EQ(grid.recentWindowDays, c.recent);
        EXPECT_EQ(grid.beforeWindowDays, c.before);
        if (c.recent == 0) {
            EXPECT_EQ(grid.trends.front(), Trend());
        }
    }
}

TEST(ContactGraphInsights, TrendKinds)
{
    struct Case {
        const char *name;
        qint64 recent, before, total;
        bool isNew;
        TrendKind expected;
    };
    const QList<Case> cases = {
        {"new with three", 3, 0, 3, true, TrendKind::newContact},
        {"new with two is rare", 2, 0, 2, true, TrendKind::rare},
        {"total of three", 3, 3, 3, false, TrendKind::rare},
        {"gone", 0, 4, 4, false, TrendKind::gone},
        {"not gone with three before", 0, 3, 4, false, TrendKind::flat},   // z ≈ −1.22
        {"down", 1, 11, 12, false, TrendKind::down},                       // z ≈ −1.84
        {"flat", 2, 8, 10, false, TrendKind::flat},                        // z ≈ −0.89
        {"up", 9, 3, 12, false, TrendKind::up},                            // z ≈ 3.06
        {"nothing in the windows", 0, 0, 6, false, TrendKind::flat},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trendKind(c.recent, c.before, c.total, c.isNew, 90, 180), c.expected);
    }
    EXPECT_EQ(rawValue(TrendKind::newContact), u"new"_s);
    EXPECT_EQ(trendKindFromRawValue(u"flat"_s), TrendKind::flat);
    EXPECT_FALSE(trendKindFromRawValue(u"New"_s));
}

TEST(ContactGraphInsights, TrendCountsAndEdges)
{
    // History of 400 days: windows 90 against 180 days.
    QList<MeetingRecord> meetings = {meetingOf({1}, now - 400 * day)};
    for (double back = 350; back > 0; back -= 50)
        meetings.append(meetingOf({1}, now - back * day));
    meetings.append(meetingOf({0}, now - 90 * day));                 // exactly at the recent start
    meetings.append(meetingOf({0}, now - 270 * day));                // exactly at the before start
    meetings.append(meetingOf({0}, now + day));                      // in the future: no window
    for (int i = 0; i < 3; ++i)
        meetings.append(meetingOf({2}, now - (10 - i) * day));       // first met 10 days ago
    const Insights grid = insightsOf(meetings, 3);
    EXPECT_EQ(grid.trends[0].recentPerMonth, 1.0 / 3.0);
    EXPECT_EQ(grid.trends[0].beforePerMonth, 1.0 / 6.0);
    EXPECT_EQ(grid.trends[2].kind, TrendKind::newContact);
    EXPECT_EQ(grid.trends[2].recentPerMonth, 1.0);
}

TEST(ContactGraphBetweenness, Examples)
{
    auto scaled = [](int n, const std::vector<Edge> &edges) {
        const Result result = resultWith(n, {}, edges);
        return insights({}, people(n), result, Date(now), moscow).betweenness;
    };
    EXPECT_EQ(betweenness(3, {edge(0, 1, 1), edge(1, 2, 1)}), (std::vector<double>{0, 2, 0}));
    EXPECT_EQ(scaled(3, {edge(0, 1, 1), edge(1, 2, 1)}), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(betweenness(3, {edge(0, 1, 1), edge(1, 2, 1), edge(0, 2, 0.4)}), (std::vector<double>{0, 2, 0}));
    EXPECT_EQ(betweenness(3, {edge(0, 1, 1), edge(1, 2, 1), edge(0, 2, 0.6)}), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(scaled(3, {edge(0, 1, 1), edge(1, 2, 1), edge(0, 2, 0.6)}), (std::vector<double>{0, 0, 0}));
    const std::vector<Edge> cycle = {edge(0, 1, 1), edge(1, 3, 1), edge(2, 3, 1), edge(0, 2, 1)};
    EXPECT_EQ(betweenness(4, cycle), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(scaled(4, cycle), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(betweenness(3, {edge(0, 1, 0), edge(1, 2, 1)}), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(betweenness(2, {}), (std::vector<double>{0, 0}));

    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_EQ(betweenness(3, {edge(0, 1, 1), edge(1, 2, 1)}, cancelled.token()), (std::vector<double>{0, 0, 0}));
}

// The heap settles people in the same order as the linear scan, so the scores agree to the bit.
TEST(ContactGraphBetweenness, HeapAgreesWithLinearScan)
{
    std::mt19937 random(2024);
    for (int round = 0; round < 30; ++round) {
        const int n = 5 + round * 3;
        std::uniform_int_distribution<int> person(0, n - 1);
        // Few distinct weights make many equal-length paths, the case where the order matters.
        std::uniform_int_distribution<int> weight(1, round % 2 ? 3 : 50);
        std::vector<Edge> edges;
        for (int e = 0; e < n * 3; ++e) {
            int a = person(random);
            int b = person(random);
            if (a == b)
                continue;
            edges.push_back(edge(std::min(a, b), std::max(a, b), round % 3 ? double(weight(random)) : 1.0 / weight(random)));
        }
        const std::vector<double> heap = betweenness(n, edges, CancellationToken(), Selection::heap);
        const std::vector<double> scan = betweenness(n, edges, CancellationToken(), Selection::linearScan);
        ASSERT_EQ(heap.size(), scan.size());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(std::memcmp(&heap[i], &scan[i], sizeof(double)), 0) << "round " << round << " person " << i;
    }
}

TEST(ContactGraphClusterLinks, Table)
{
    struct Case {
        const char *name;
        QList<QList<int>> groups;
        std::vector<Edge> edges;
        QList<SingleBridge> bridges;
        QList<GroupPair> gaps;
    };
    const QList<QList<int>> twoGroups = {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}};
    const QList<Case> cases = {
        {"single tie", twoGroups, {edge(3, 7, 1)}, {{0, 1, 3}}, {}},
        {"two ties through one person", twoGroups, {edge(3, 7, 1), edge(3, 9, 1)}, {{0, 1, 3}}, {}},
        {"two ties through two people", twoGroups, {edge(3, 7, 1), edge(4, 9, 1)}, {}, {}},
        {"no tie, five and five", twoGroups, {}, {}, {{0, 1}}},
        {"no tie, five and four", {{0, 1, 2, 3, 4}, {5, 6, 7, 8}}, {}, {}, {}},
        {"zero weight still links", twoGroups, {edge(3, 7, 0)}, {{0, 1, 3}}, {}},
        {"outside any cluster", {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}}, {edge(3, 10, 1)}, {}, {{0, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = resultWith(11, c.groups, c.edges);
        const Insights grid = insights({}, people(11), result, Date(now), moscow);
        EXPECT_EQ(grid.singleBridges, c.bridges);
        EXPECT_EQ(grid.onlyThroughOwner, c.gaps);
    }

    const Result linked = resultWith(11, twoGroups, {edge(3, 7, 1), edge(4, 9, 1), edge(0, 1, 1)});
    const Insights grid = insights({}, people(11), linked, Date(now), moscow);
    EXPECT_EQ(grid.groupPeople, (std::vector<std::vector<int>>{{0, 4}, {4, 0}}));
    EXPECT_EQ(insights({}, people(11), resultWith(11, twoGroups, {}), Date(now), moscow).groupPeople,
              (std::vector<std::vector<int>>{{0, 0}, {0, 0}}));
}

TEST(ContactGraphClusterLinks, OrderedByTheSmallerClusterActivity)
{
    // Three clusters of five with no ties; equal activity: (0, 1), (0, 2), (1, 2).
    const QList<QList<int>> groups = {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, {10, 11, 12, 13, 14}};
    Result result = resultWith(15, groups, {});
    EXPECT_EQ(insights({}, people(15), result, Date(now), moscow).onlyThroughOwner,
              (QList<GroupPair>{{0, 1}, {0, 2}, {1, 2}}));
    // Cluster 0 less active: the pair (1, 2) first.
    for (int member : groups[0])
        result.stats[member].meetings = 0;
    EXPECT_EQ(insights({}, people(15), result, Date(now), moscow).onlyThroughOwner,
              (QList<GroupPair>{{1, 2}, {0, 1}, {0, 2}}));
}
