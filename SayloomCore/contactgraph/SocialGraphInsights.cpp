#include "contactgraph/SocialGraphAnalysis.h"

#include "contactgraph/SocialGraphSupport.h"
#include "foundation/UnicodeText.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace sayloom::SocialGraphAnalysis {

namespace {

constexpr double secondsPerDay = 86400.0;
constexpr double secondsPerWeek = 604800.0;
constexpr double secondsPerHour = 3600.0;

struct TrendCase {
    TrendKind kind;
    const char16_t *raw;
};
constexpr TrendCase trendCases[] = {
    {TrendKind::rare, u"rare"},   {TrendKind::newContact, u"new"}, {TrendKind::gone, u"gone"},
    {TrendKind::down, u"down"},   {TrendKind::up, u"up"},          {TrendKind::flat, u"flat"},
};

QDateTime startOfDay(const QDate &day, const QTimeZone &zone)
{
    return zone.isValid() ? day.startOfDay(zone) : day.startOfDay();
}

// The month starts of the grid: the current month and the 11 before it, oldest first.
QList<Date> monthStartsBefore(Date now, const QTimeZone &zone)
{
    const QDateTime nowTime = zone.isValid() ? now.toDateTime().toTimeZone(zone) : now.toLocalDateTime();
    const QDate nowDay = nowTime.date();
    QList<Date> starts;
    if (!nowDay.isValid()) {
        starts.append(now);
        return starts;
    }
    const QDate firstOfMonth(nowDay.year(), nowDay.month(), 1);
    for (int v = -(insightsMonths - 1); v <= 0; ++v) {
        const QDate day = firstOfMonth.addMonths(v);
        const QDateTime start = day.isValid() ? startOfDay(day, zone) : QDateTime();
        if (start.isValid())
            starts.append(Date(double(start.toMSecsSinceEpoch()) / 1000.0));
    }
    return starts;
}

void fillProjectSeries(Insights &insights, const QList<MeetingRecord> &meetings, const std::vector<std::vector<int>> &members,
                       Date gridStart, Date now)
{
    struct Kept {
        int week;
        double hours;
        QStringList projects;
    };
    std::vector<Kept> kept;
    QHash<QString, double> totals;
    for (int j = 0; j < int(meetings.size()); ++j) {
        const MeetingRecord &meeting = meetings[j];
        if (meeting.date < gridStart || meeting.date > now || members[j].empty() || !(meeting.duration > 0))
            continue;
        const int week = std::min(int(std::floor(meeting.date.secondsSince(gridStart) / secondsPerWeek)), insightsWeeks - 1);
        const double hours = meeting.duration / secondsPerHour;
        std::set<QString> distinct;
        for (const QString &name : meeting.rootProjectNames) {
            if (!name.isEmpty())
                distinct.insert(name);
        }
        QStringList projects(distinct.begin(), distinct.end());
        std::sort(projects.begin(), projects.end(), plainStringLess);
        for (const QString &project : projects)
            totals[project] += hours / double(projects.size());
        kept.push_back({week, hours, projects});
    }
    QStringList ordered = totals.keys();
    std::sort(ordered.begin(), ordered.end(), [&](const QString &x, const QString &y) {
        const double tx = totals.value(x);
        const double ty = totals.value(y);
        if (tx != ty)
            return tx > ty;
        return plainStringLess(x, y);
    });
    const QStringList top = ordered.mid(0, topProjectSeries);
    for (const QString &name : top)
        insights.projectSeries.append({name, ProjectSeries::Kind::project});
    const bool hasOthers = ordered.size() > top.size();
    if (hasOthers)
        insights.projectSeries.append({u"Другие проекты"_s, ProjectSeries::Kind::otherProjects});
    insights.projectSeries.append({u"Без проекта"_s, ProjectSeries::Kind::unfiled});

    const int columns = int(insights.projectSeries.size());
    insights.projectHours.assign(insightsWeeks, std::vector<double>(columns, 0.0));
    for (const Kept &meeting : kept) {
        std::vector<double> &row = insights.projectHours[meeting.week];
        if (meeting.projects.isEmpty()) {
            row[columns - 1] += meeting.hours;
            continue;
        }
        for (const QString &project : meeting.projects) {
            qsizetype column = top.indexOf(project);
            if (column < 0)
                column = top.size();
            row[column] += meeting.hours / double(meeting.projects.size());
        }
    }
}

void fillTrends(Insights &insights, const QList<MeetingRecord> &meetings, const std::vector<std::vector<int>> &members,
                const std::vector<qint64> &monthTotals, const Result &result, Date now, std::optional<qint64> requested, int n)
{
    const double history = std::max(0.0, now.secondsSince(insights.historyStart) / secondsPerDay);
    double recentDays;
    double beforeDays;
    if (!requested) {
        recentDays = std::min(history / 3, autoRecentMaxDays);
        beforeDays = std::min(history - recentDays, beforeMaxDays);
    } else {
        const double r = double(*requested);
        recentDays = std::min(r, history / 2);
        beforeDays = std::min({history - recentDays, 2 * r, beforeMaxDays});
    }
    const bool enough = recentDays >= trendMinWindowDays && beforeDays >= trendMinWindowDays;
    insights.recentWindowDays = enough ? int(std::round(recentDays)) : 0;
    insights.beforeWindowDays = enough ? int(std::round(beforeDays)) : 0;
    insights.trends.assign(n, Trend());
    if (!enough)
        return;

    const Date recentStart = now.addingSeconds(-recentDays * secondsPerDay);
    const Date beforeStart = recentStart.addingSeconds(-beforeDays * secondsPerDay);
    std::vector<qint64> recent(n, 0);
    std::vector<qint64> before(n, 0);
    for (int j = 0; j < int(meetings.size()); ++j) {
        const Date date = meetings[j].date;
        if (date > now)
            continue;
        std::vector<qint64> *bucket = date >= recentStart ? &recent : date >= beforeStart ? &before : nullptr;
        if (!bucket)
            continue;
        for (int person : members[j])
            (*bucket)[person] += 1;
    }
    for (int i = 0; i < n; ++i) {
        const std::optional<Date> first = i < int(result.allTime.size()) ? result.allTime[i].first : std::nullopt;
        const bool isNew = first && *first >= recentStart;
        Trend &trend = insights.trends[i];
        trend.recentPerMonth = recentDays > 0 ? double(recent[i]) / (recentDays / 30) : 0;
        trend.beforePerMonth = beforeDays > 0 ? double(before[i]) / (beforeDays / 30) : 0;
        trend.kind = trendKind(recent[i], before[i], monthTotals[i], isNew, recentDays, beforeDays);
    }
}

void fillClusterLinks(Insights &insights, const Result &result, int n)
{
    const int clusters = int(result.clusters.size());
    std::vector<qint64> groupWeight(clusters, 0);
    for (int c = 0; c < clusters; ++c) {
        for (int member : result.clusters[c].members) {
            if (member >= 0 && member < int(result.stats.size()))
                groupWeight[c] += result.stats[member].meetings;
        }
    }
    std::vector<std::vector<std::set<int>>> people(clusters, std::vector<std::set<int>>(clusters));
    std::map<std::pair<int, int>, std::vector<Edge>> ties;
    auto communityOf = [&](int person) {
        if (person < 0 || person >= n || person >= int(result.community.size()))
            return -1;
        const int c = result.community[person];
        return c < clusters ? c : -1;
    };
    for (const Edge &edge : result.edges) {
        const int ga = communityOf(edge.a);
        const int gb = communityOf(edge.b);
        if (ga < 0 || gb < 0 || ga == gb)
            continue;
        for (auto [x, y] : {std::pair{ga, gb}, std::pair{gb, ga}}) {
            people[x][y].insert(edge.a);
            people[x][y].insert(edge.b);
        }
        ties[{std::min(ga, gb), std::max(ga, gb)}].push_back(edge);
    }
    insights.groupPeople.assign(clusters, std::vector<int>(clusters, 0));
    for (int c = 0; c < clusters; ++c) {
        for (int d = 0; d < clusters; ++d)
            insights.groupPeople[c][d] = int(people[c][d].size());
    }
    for (int c = 0; c < clusters; ++c) {
        for (int d = c + 1; d < clusters; ++d) {
            auto found = ties.find({c, d});
            if (found != ties.end()) {
                const Edge &first = found->second.front();
                if (std::optional<int> person = bridgePerson({first.a, first.b}, found->second))
                    insights.singleBridges.append({c, d, *person});
            } else if (result.clusters[c].members.size() >= gapMinGroupSize
                       && result.clusters[d].members.size() >= gapMinGroupSize) {
                insights.onlyThroughOwner.append({c, d});
            }
        }
    }
    auto byActivity = [&](int a1, int b1, int a2, int b2) {
        const qint64 k1 = std::min(groupWeight[a1], groupWeight[b1]);
        const qint64 k2 = std::min(groupWeight[a2], groupWeight[b2]);
        if (k1 != k2)
            return k1 > k2;
        if (a1 != a2)
            return a1 < a2;
        return b1 < b2;
    };
    std::stable_sort(insights.onlyThroughOwner.begin(), insights.onlyThroughOwner.end(),
                     [&](const GroupPair &x, const GroupPair &y) { return byActivity(x.a, x.b, y.a, y.b); });
    std::stable_sort(insights.singleBridges.begin(), insights.singleBridges.end(),
                     [&](const SingleBridge &x, const SingleBridge &y) { return byActivity(x.a, x.b, y.a, y.b); });
}

} // namespace

QString rawValue(TrendKind kind)
{
    for (const TrendCase &entry : trendCases) {
        if (entry.kind == kind)
            return QString::fromUtf16(entry.raw);
    }
    return QString();
}

std::optional<TrendKind> trendKindFromRawValue(const QString &text)
{
    for (const TrendCase &entry : trendCases) {
        if (text == QStringView(entry.raw))
            return entry.kind;
    }
    return std::nullopt;
}

QString rawValue(ProjectSeries::Kind kind)
{
    switch (kind) {
    case ProjectSeries::Kind::project: return u"project"_s;
    case ProjectSeries::Kind::otherProjects: return u"otherProjects"_s;
    case ProjectSeries::Kind::unfiled: return u"unfiled"_s;
    }
    return QString();
}

std::optional<ProjectSeries::Kind> projectSeriesKindFromRawValue(const QString &text)
{
    for (ProjectSeries::Kind kind : {ProjectSeries::Kind::project, ProjectSeries::Kind::otherProjects, ProjectSeries::Kind::unfiled}) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

Date historyStart(const QList<Date> &dates, Date now)
{
    QList<Date> past;
    for (Date date : dates) {
        if (date <= now)
            past.append(date);
    }
    if (past.isEmpty())
        return now;
    std::sort(past.begin(), past.end(), std::greater<Date>());
    Date reached = past.first();
    for (qsizetype k = 1; k < past.size(); ++k) {
        if (reached.secondsSince(past[k]) > historyGapDays * secondsPerDay)
            break;
        reached = past[k];
    }
    return reached;
}

TrendKind trendKind(qint64 recent, qint64 before, qint64 total, bool isNew, double recentDays, double beforeDays)
{
    if (isNew && recent >= newMinRecent)
        return TrendKind::newContact;
    if (total < trendMinMeetings)
        return TrendKind::rare;
    if (recent == 0 && before >= goneMinBefore)
        return TrendKind::gone;
    const double trials = double(recent + before);
    const double p = recentDays + beforeDays > 0 ? recentDays / (recentDays + beforeDays) : 0;
    const double mean = p * trials;
    const double variance = mean * (1 - p);
    if (variance > 0) {
        const double z = (double(recent) - mean) / std::sqrt(variance);
        const double recentRate = recentDays > 0 ? double(recent) / (recentDays / 30) : 0;
        const double beforeRate = beforeDays > 0 ? double(before) / (beforeDays / 30) : 0;
        if (z <= -trendZ && recentRate <= 0.7 * beforeRate)
            return TrendKind::down;
        if (z >= trendZ && recentRate >= 1.4 * beforeRate)
            return TrendKind::up;
    }
    return TrendKind::flat;
}

Insights insights(const QList<MeetingRecord> &meetings, const QList<Person> &people, const Result &result, Date now,
                  const QTimeZone &zone, std::optional<qint64> trendRecentDays, const CancellationToken &cancellation)
{
    const int n = int(people.size());
    const int clusters = int(result.clusters.size());
    const QHash<QUuid, int> index = personIndex(people);
    std::vector<std::vector<int>> members;
    members.reserve(meetings.size());
    for (const MeetingRecord &meeting : meetings)
        members.push_back(meetingMembers(meeting, index));

    Insights insights;
    const Date gridStart = now.addingSeconds(-secondsPerWeek * insightsWeeks);
    for (int i = 0; i < insightsWeeks; ++i)
        insights.weekStarts.append(gridStart.addingSeconds(i * secondsPerWeek));
    insights.groupHours.assign(insightsWeeks, std::vector<double>(clusters + 1, 0.0));
    for (int j = 0; j < int(meetings.size()); ++j) {
        const MeetingRecord &meeting = meetings[j];
        const std::vector<int> &k = members[j];
        if (meeting.date < gridStart || meeting.date > now || k.empty() || !(meeting.duration > 0))
            continue;
        const int week = std::min(int(std::floor(meeting.date.secondsSince(gridStart) / secondsPerWeek)), insightsWeeks - 1);
        const double share = meeting.duration / secondsPerHour / double(k.size());
        for (int person : k) {
            const int c = person < int(result.community.size()) ? result.community[person] : -1;
            insights.groupHours[week][c >= 0 && c < clusters ? c : clusters] += share;
        }
    }
    fillProjectSeries(insights, meetings, members, gridStart, now);

    QList<Date> dates;
    dates.reserve(meetings.size());
    for (const MeetingRecord &meeting : meetings)
        dates.append(meeting.date);
    insights.historyStart = historyStart(dates, now);

    insights.monthStarts = monthStartsBefore(now, zone);
    insights.monthly.assign(n, std::vector<qint64>(insightsMonths, 0));
    std::vector<qint64> monthTotals(n, 0);
    const Date firstMonth = insights.monthStarts.isEmpty() ? now : insights.monthStarts.first();
    for (int j = 0; j < int(meetings.size()); ++j) {
        const Date date = meetings[j].date;
        if (date > now || date < firstMonth)
            continue;
        int month = int(insights.monthStarts.size()) - 1;
        while (month > 0 && insights.monthStarts[month] > date)
            --month;
        if (month < 0 || month >= insightsMonths)
            continue;
        for (int person : members[j]) {
            insights.monthly[person][month] += 1;
            monthTotals[person] += 1;
        }
    }

    fillTrends(insights, meetings, members, monthTotals, result, now, trendRecentDays, n);

    const std::vector<double> raw = betweenness(n, result.edges, cancellation);
    double maximum = 0;
    for (double score : raw)
        maximum = std::max(maximum, score);
    insights.betweenness.assign(n, 0.0);
    if (maximum > 0) {
        for (int i = 0; i < n; ++i)
            insights.betweenness[i] = raw[i] / maximum;
    }

    fillClusterLinks(insights, result, n);
    return insights;
}

} // namespace sayloom::SocialGraphAnalysis
