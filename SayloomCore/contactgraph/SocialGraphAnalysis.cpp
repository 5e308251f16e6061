#include "contactgraph/SocialGraphAnalysis.h"

#include "contactgraph/SocialGraphSupport.h"
#include "foundation/UnicodeText.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <map>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace sayloom::SocialGraphAnalysis {

const Filter Filter::defaultFilter = Filter();

Filter Filter::fromChoices(qint64 periodDays, qint64 maxParticipants, const QString &weighting, qint64 trendRecentDays)
{
    auto present = [](qint64 value) { return value >= 1 ? std::optional<qint64>(value) : std::nullopt; };
    return Filter{present(periodDays), present(maxParticipants), weightingFromRawValue(weighting).value_or(Weighting::sizeAdjusted),
                  present(trendRecentDays)};
}

QString rawValue(Weighting weighting)
{
    return weighting == Weighting::count ? u"count"_s : u"sizeAdjusted"_s;
}

std::optional<Weighting> weightingFromRawValue(const QString &text)
{
    if (text == u"count"_s)
        return Weighting::count;
    if (text == u"sizeAdjusted"_s)
        return Weighting::sizeAdjusted;
    return std::nullopt;
}

QHash<QUuid, int> personIndex(const QList<Person> &people)
{
    QHash<QUuid, int> index;
    for (int i = 0; i < int(people.size()); ++i) {
        if (!index.contains(people[i].id))
            index.insert(people[i].id, i);
    }
    return index;
}

std::vector<int> meetingMembers(const MeetingRecord &meeting, const QHash<QUuid, int> &index)
{
    std::vector<int> members;
    members.reserve(meeting.contactIDs.size());
    for (const QUuid &id : meeting.contactIDs) {
        auto found = index.constFind(id);
        if (found != index.constEnd())
            members.push_back(*found);
    }
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    return members;
}

namespace {

void count(PersonStats &stats, Date date)
{
    stats.meetings += 1;
    if (!stats.first || *stats.first > date)
        stats.first = date;
    if (!stats.last || *stats.last < date)
        stats.last = date;
}

} // namespace

Result analyze(const QList<MeetingRecord> &meetings, const QList<Person> &people, const Filter &filter, Date now)
{
    const int n = int(people.size());
    const QHash<QUuid, int> index = personIndex(people);
    std::optional<Date> cutoff;
    if (filter.periodDays)
        cutoff = now.addingSeconds(-86400.0 * double(*filter.periodDays));

    Result result;
    result.stats.assign(n, PersonStats());
    result.allTime.assign(n, PersonStats());
    std::unordered_map<qint64, size_t> edgeOfPair;
    std::vector<Edge> edges;
    std::vector<int> counted;

    for (int j = 0; j < int(meetings.size()); ++j) {
        const MeetingRecord &meeting = meetings[j];
        const std::vector<int> members = meetingMembers(meeting, index);
        for (int member : members)
            count(result.allTime[member], meeting.date);
        if (cutoff && meeting.date < *cutoff)
            continue;
        if (filter.maxParticipants && meeting.participantCount > *filter.maxParticipants)
            continue;
        counted.push_back(j);
        for (int member : members)
            count(result.stats[member], meeting.date);
        if (members.size() < 2)
            continue;
        const qint64 size = std::max<qint64>(qint64(members.size()), meeting.otherParticipantCount);
        const double increment = 1.0 / double(size - 1);
        for (size_t x = 0; x < members.size(); ++x) {
            for (size_t y = x + 1; y < members.size(); ++y) {
                const int a = members[x];
                const int b = members[y];
                const qint64 key = qint64(a) * n + b;
                auto found = edgeOfPair.find(key);
                if (found != edgeOfPair.end()) {
                    Edge &edge = edges[found->second];
                    edge.meetings += 1;
                    edge.sizeAdjusted += increment;
                    if (meeting.date > edge.last)
                        edge.last = meeting.date;
                } else {
                    edgeOfPair.emplace(key, edges.size());
                    edges.push_back(Edge{a, b, 1, increment, meeting.date, 0, false});
                }
            }
        }
    }

    std::sort(edges.begin(), edges.end(), [](const Edge &x, const Edge &y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    for (Edge &edge : edges)
        edge.weight = filter.weighting == Weighting::sizeAdjusted ? edge.sizeAdjusted : double(edge.meetings);
    markStrongTies(edges, n);

    std::vector<Link> links;
    links.reserve(edges.size());
    for (const Edge &edge : edges)
        links.push_back(Link{edge.a, edge.b, edge.weight});
    const std::vector<int> labels = communities(n, links);

    std::vector<bool> connected(n, false);
    for (const Edge &edge : edges) {
        connected[edge.a] = true;
        connected[edge.b] = true;
    }
    std::map<int, QList<int>> groupsByLabel;
    for (int person = 0; person < n; ++person) {
        if (connected[person])
            groupsByLabel[labels[person]].append(person);
    }
    QList<QList<int>> groups;
    for (auto &[label, group] : groupsByLabel) {
        if (group.size() >= minClusterSize)
            groups.append(group);
    }
    std::sort(groups.begin(), groups.end(), [](const QList<int> &x, const QList<int> &y) {
        if (x.size() != y.size())
            return x.size() > y.size();
        return x.first() < y.first();
    });
    if (groups.size() > maxClusters)
        groups.resize(maxClusters);

    result.community.assign(n, -1);
    QSet<QString> usedNames;
    QList<MeetingRecord> countedRecords;
    countedRecords.reserve(qsizetype(counted.size()));
    for (int j : counted)
        countedRecords.append(meetings[j]);
    for (int c = 0; c < int(groups.size()); ++c) {
        QList<int> members = groups[c];
        for (int person : members)
            result.community[person] = c;
        std::stable_sort(members.begin(), members.end(), [&](int x, int y) {
            if (result.stats[x].meetings != result.stats[y].meetings)
                return result.stats[x].meetings > result.stats[y].meetings;
            return x < y;
        });
        QString name = clusterName(members, people, usedNames);
        usedNames.insert(name);
        result.clusters.append(Cluster{name, members, clusterTag(members, people, countedRecords, index)});
    }

    std::stable_sort(counted.begin(), counted.end(), [&](int x, int y) {
        if (meetings[x].date != meetings[y].date)
            return meetings[x].date > meetings[y].date;
        return x < y;
    });
    result.edges = std::move(edges);
    result.meetings = std::move(counted);
    return result;
}

void markStrongTies(std::vector<Edge> &edges, int peopleCount)
{
    std::vector<std::vector<int>> incident(std::max(peopleCount, 0));
    for (int i = 0; i < int(edges.size()); ++i) {
        if (edges[i].a < 0 || edges[i].b < 0 || edges[i].a >= peopleCount || edges[i].b >= peopleCount)
            continue;
        incident[edges[i].a].push_back(i);
        incident[edges[i].b].push_back(i);
    }
    for (std::vector<int> &list : incident) {
        std::stable_sort(list.begin(), list.end(), [&](int x, int y) { return edges[x].weight > edges[y].weight; });
        for (int k = 0; k < int(list.size()) && k < strongTiesPerPerson; ++k)
            edges[list[k]].isStrong = true;
    }
}

QString shortName(const QString &name)
{
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return name;
    return words[0] + u' ' + leadingGraphemes(words[1], 1) + u'.';
}

QString clusterName(const QList<int> &members, const QList<Person> &people, const QSet<QString> &used)
{
    QStringList shortNames;
    for (int k = 0; k < int(members.size()) && k < 2; ++k)
        shortNames.append(shortName(people[members[k]].name));
    QString base;
    if (shortNames.size() == 2)
        base = shortNames[0] + u" и "_s + shortNames[1];
    else if (shortNames.size() == 1)
        base = u"Круг · "_s + shortNames[0];
    else
        base = u"Круг · ?"_s;
    auto isUsed = [&](const QString &candidate) {
        return std::any_of(used.cbegin(), used.cend(), [&](const QString &name) { return canonicallyEqual(name, candidate); });
    };
    if (!isUsed(base))
        return base;
    for (qint64 number = 2;; ++number) {
        QString candidate = base + u" ("_s + QString::number(number) + u')';
        if (!isUsed(candidate))
            return candidate;
    }
}

std::optional<ClusterTag> clusterTag(const QList<int> &members, const QList<Person> &people,
                                     const QList<MeetingRecord> &meetings, const QHash<QUuid, int> &index)
{
    const QSet<int> memberSet(members.cbegin(), members.cend());
    QList<const MeetingRecord *> clusterMeetings;
    for (const MeetingRecord &meeting : meetings) {
        int inside = 0;
        for (const QUuid &id : meeting.contactIDs) {
            auto found = index.constFind(id);
            if (found != index.constEnd() && memberSet.contains(*found))
                ++inside;
        }
        if (inside >= 2)
            clusterMeetings.append(&meeting);
    }

    if (!clusterMeetings.isEmpty()) {
        const double meetingCount = double(clusterMeetings.size());
        QHash<QString, qint64> counts;
        QList<QSet<QString>> namesPerMeeting;
        for (const MeetingRecord *meeting : clusterMeetings) {
            QSet<QString> names;
            for (const QString &name : meeting->projectNames + meeting->parentProjectNames) {
                if (!name.isEmpty())
                    names.insert(name);
            }
            for (const QString &name : names)
                counts[name] += 1;
            namesPerMeeting.append(names);
        }
        QHash<QString, qint64> qualifying;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() >= projectTagMinMeetings && double(it.value()) / meetingCount >= projectTagMinShare)
                qualifying.insert(it.key(), it.value());
        }
        // A project named above another qualifying project of the same meeting is the less
        // specific one and gives way; of the rest the most common wins. When every qualifying
        // name gives way (a chain of qualifying parents above a project that does not qualify),
        // the least common one is the deepest of the chain.
        QSet<QString> above;
        for (int m = 0; m < int(clusterMeetings.size()); ++m) {
            const QSet<QString> &names = namesPerMeeting[m];
            for (const QString &parent : clusterMeetings[m]->parentProjectNames) {
                if (!qualifying.contains(parent) || above.contains(parent))
                    continue;
                bool yieldsAnother = std::any_of(names.cbegin(), names.cend(), [&](const QString &name) {
                    return name != parent && qualifying.contains(name);
                });
                if (yieldsAnother)
                    above.insert(parent);
            }
        }
        QHash<QString, qint64> specific;
        for (auto it = qualifying.cbegin(); it != qualifying.cend(); ++it) {
            if (!above.contains(it.key()))
                specific.insert(it.key(), it.value());
        }
        std::optional<QString> label;
        if (!specific.isEmpty()) {
            label = mostCommonText(specific);
        } else {
            QHash<QString, qint64> negated;
            for (auto it = qualifying.cbegin(); it != qualifying.cend(); ++it)
                negated.insert(it.key(), -it.value());
            label = mostCommonText(negated);
        }
        if (label)
            return ClusterTag{*label, double(qualifying.value(*label)) / meetingCount, true};
    }

    QHash<QString, qint64> companies;
    for (int member : members) {
        QString company = trimmedOfSpaces(people[member].company);
        if (!company.isEmpty())
            companies[company] += 1;
    }
    std::optional<QString> company = mostCommonText(companies);
    if (company && !members.isEmpty()) {
        double share = double(companies.value(*company)) / double(members.size());
        if (share >= 0.5)
            return ClusterTag{*company, share, false};
    }
    return std::nullopt;
}

} // namespace sayloom::SocialGraphAnalysis
