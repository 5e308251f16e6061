#include "contactgraph/SocialGraphSnapshot.h"

#include "foundation/UnicodeText.h"
#include "recognition/SpeakerStore.h"
#include "records/Meeting.h"
#include "records/Project.h"
#include "records/Speaker.h"
#include "store/ModelContext.h"

#include <QCollator>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

using namespace SocialGraphAnalysis;

QString initialsOf(const QString &name)
{
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return u"?"_s;
    QString initials;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, words.size()); ++i)
        initials += leadingGraphemes(words[i], 1);
    return initials.toUpper();
}

bool sameContext(const Record &record, const ModelContext &context)
{
    return record.isLive() && record.modelContext() == &context;
}

// Builds the document's numbers and remembers whether any of them was not finite.
class Numbers {
public:
    QJsonValue number(double value)
    {
        if (!std::isfinite(value))
            m_finite = false;
        return value;
    }
    QJsonValue milliseconds(Date date) { return number(date.secondsSince1970() * 1000.0); }
    QJsonValue milliseconds(const std::optional<Date> &date) { return date ? milliseconds(*date) : QJsonValue(0); }
    bool isFinite() const { return m_finite; }

private:
    bool m_finite = true;
};

} // namespace

SocialGraphSnapshot::Display::Display(const QString &name, const QString &role, const QString &company)
    : name(name), shortName(SocialGraphAnalysis::shortName(name)), initials(initialsOf(name))
{
    QStringList parts;
    for (const QString &part : {trimmedOfSpaces(role), trimmedOfSpaces(company)}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    subtitle = parts.join(u" · "_s);
}

SocialGraphSnapshot::Display::Display(const Speaker &speaker)
    : Display(speaker.name(), speaker.role(), speaker.company())
{
}

SocialGraphSnapshot SocialGraphSnapshot::build(const QList<Meeting> &meetings, const QList<Speaker> &namedPeople,
                                               ModelContext &context)
{
    SocialGraphSnapshot snapshot;
    const std::optional<Speaker> owner = SpeakerStore::localUser(context);
    const bool hasOwner = owner.has_value();
    const QUuid ownerID = hasOwner ? owner->id() : QUuid();

    QList<Speaker> kept;
    for (const Speaker &person : namedPeople) {
        if (sameContext(person, context) && !(hasOwner && person.id() == ownerID))
            kept.append(person);
    }
    QCollator collator{QLocale()};
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const Speaker &a, const Speaker &b) { return collator.compare(a.name(), b.name()) < 0; });
    QSet<QUuid> keptIDs;
    for (const Speaker &person : std::as_const(kept))
        keptIDs.insert(person.id());

    QHash<QUuid, std::pair<std::optional<QUuid>, QString>> projects;
    try {
        for (const Project &project : context.fetch<Project>()) {
            if (!projects.contains(project.id()))
                projects.insert(project.id(), {project.parentProjectID(), project.name()});
        }
    } catch (const std::exception &) {
        projects.clear();   // an unreadable project table files every meeting under no tree
    }
    auto lookup = [&](const QUuid &id) -> std::optional<std::pair<std::optional<QUuid>, QString>> {
        auto found = projects.constFind(id);
        if (found == projects.constEnd())
            return std::nullopt;
        return *found;
    };

    for (const Meeting &meeting : meetings) {
        if (!sameContext(meeting, context))
            continue;
        // A start that is no point in time places the meeting nowhere: it gives no record.
        if (!std::isfinite(meeting.startedAt().secondsSince1970()))
            continue;
        const QList<Speaker> participants = liveModels(meeting.participantSpeakers());
        QList<QUuid> contacts;
        qint64 others = 0;
        for (const Speaker &participant : participants) {
            if (keptIDs.contains(participant.id()))
                contacts.append(participant.id());
            if (!participant.isLocalUser() && !(hasOwner && participant.id() == ownerID))
                ++others;
        }
        if (contacts.isEmpty())
            continue;
        QStringList projectNames;
        QStringList parentNames;
        QStringList rootNames;
        for (const Project &project : liveModels(meeting.projects())) {
            projectNames.append(project.name());
            const QStringList ancestors = ancestorNames(project.id(), lookup);
            for (const QString &name : ancestors) {
                if (!parentNames.contains(name))
                    parentNames.append(name);
            }
            const QString root = ancestors.isEmpty() ? project.name() : ancestors.last();
            if (!rootNames.contains(root))
                rootNames.append(root);
        }
        const double duration = meeting.duration();
        snapshot.records.append(MeetingRecord(meeting.id(), meeting.startedAt(), meeting.title(), contacts, others,
                                              participants.size(), projectNames, parentNames,
                                              std::isfinite(duration) && duration > 0 ? duration : 0.0, rootNames));
    }

    for (const Speaker &person : std::as_const(kept)) {
        snapshot.people.append(Person{person.id(), person.name(), person.company(), person.department()});
        snapshot.display.append(Display(person));
    }
    return snapshot;
}

QString SocialGraphSnapshot::tagText(const ClusterTag &tag)
{
    const auto percent = static_cast<qint64>(std::round(tag.share * 100.0));
    return tag.label + u" · "_s + QString::number(percent) + u"% "_s + (tag.byMeetings ? u"встреч"_s : u"людей"_s);
}

std::optional<SocialGraphSnapshot::Payload> SocialGraphSnapshot::payload(const Filter &filter, Date now,
                                                                         const QTimeZone &zone,
                                                                         const CancellationToken &cancellation) const
{
    const Result result = analyze(records, people, filter, now);
    if (cancellation.isCancelled())
        return std::nullopt;
    const Insights insight = insights(records, people, result, now, zone, filter.trendRecentDays, cancellation);
    if (cancellation.isCancelled())
        return std::nullopt;

    QHash<QUuid, int> index;
    for (int i = 0; i < people.size(); ++i) {
        if (!index.contains(people[i].id))
            index.insert(people[i].id, i);
    }

    Numbers numbers;
    QJsonObject document;
    document[u"now"_s] = numbers.milliseconds(now);
    document[u"meetingCount"_s] = qint64(result.meetings.size());

    QJsonArray peopleArray;
    for (int i = 0; i < people.size(); ++i) {
        const Display shown = i < display.size() ? display[i] : Display(people[i].name, QString(), QString());
        const PersonStats &stats = result.stats[i];
        const PersonStats &allTime = result.allTime[i];
        const Trend &trend = insight.trends[i];
        QJsonArray months;
        for (qint64 count : insight.monthly[i])
            months.append(count);
        peopleArray.append(QJsonObject{
            {u"name"_s, shown.name},
            {u"short"_s, shown.shortName},
            {u"initials"_s, shown.initials},
            {u"sub"_s, shown.subtitle},
            {u"cnt"_s, stats.meetings},
            {u"first"_s, numbers.milliseconds(stats.first)},
            {u"last"_s, numbers.milliseconds(stats.last)},
            {u"comm"_s, result.community[i]},
            {u"allCnt"_s, allTime.meetings},
            {u"allLast"_s, numbers.milliseconds(allTime.last)},
            {u"months"_s, months},
            {u"trend"_s, rawValue(trend.kind)},
            {u"recent"_s, numbers.number(trend.recentPerMonth)},
            {u"before"_s, numbers.number(trend.beforePerMonth)},
            {u"bc"_s, numbers.number(insight.betweenness[i])},
        });
    }
    document[u"people"_s] = peopleArray;

    QJsonArray edges;
    for (const Edge &edge : result.edges) {
        edges.append(QJsonObject{
            {u"s"_s, edge.a},
            {u"t"_s, edge.b},
            {u"raw"_s, edge.meetings},
            {u"norm"_s, numbers.number(edge.sizeAdjusted)},
            {u"w"_s, numbers.number(edge.weight)},
            {u"last"_s, numbers.milliseconds(edge.last)},
            {u"strong"_s, edge.isStrong},
        });
    }
    document[u"edges"_s] = edges;

    QJsonArray clusters;
    for (const Cluster &cluster : result.clusters) {
        QJsonArray members;
        for (int member : cluster.members)
            members.append(member);
        QJsonObject object{{u"name"_s, cluster.name}, {u"members"_s, members}};
        if (cluster.tag)
            object[u"tag"_s] = tagText(*cluster.tag);
        clusters.append(object);
    }
    document[u"clusters"_s] = clusters;

    QJsonArray meetingArray;
    for (int k : result.meetings) {
        const MeetingRecord &record = records[k];
        QList<int> present;
        for (const QUuid &id : record.contactIDs) {
            auto found = index.constFind(id);
            if (found != index.constEnd() && !present.contains(*found))
                present.append(*found);
        }
        std::sort(present.begin(), present.end());
        QJsonArray p;
        for (int person : std::as_const(present))
            p.append(person);
        meetingArray.append(QJsonObject{{u"t"_s, numbers.milliseconds(record.date)},
                                        {u"title"_s, record.title},
                                        {u"n"_s, record.participantCount},
                                        {u"p"_s, p}});
    }
    document[u"meetings"_s] = meetingArray;

    auto dates = [&](const QList<Date> &list) {
        QJsonArray array;
        for (Date date : list)
            array.append(numbers.milliseconds(date));
        return array;
    };
    auto table = [&](const std::vector<std::vector<double>> &rows) {
        QJsonArray array;
        for (const auto &row : rows) {
            QJsonArray values;
            for (double value : row)
                values.append(numbers.number(value));
            array.append(values);
        }
        return array;
    };
    document[u"weekStarts"_s] = dates(insight.weekStarts);
    document[u"groupHours"_s] = table(insight.groupHours);
    QJsonArray series;
    for (const ProjectSeries &entry : insight.projectSeries)
        series.append(QJsonObject{{u"name"_s, entry.name}, {u"kind"_s, rawValue(entry.kind)}});
    document[u"projectSeries"_s] = series;
    document[u"projectHours"_s] = table(insight.projectHours);
    document[u"monthStarts"_s] = dates(insight.monthStarts);
    document[u"trendWindow"_s] = QJsonArray{insight.recentWindowDays, insight.beforeWindowDays};
    // The insights give `now` for an archive without history; the page reads 0 as "none".
    const bool hasHistory = !records.isEmpty() && insight.historyStart != now;
    document[u"historyStart"_s] = hasHistory ? numbers.milliseconds(insight.historyStart) : QJsonValue(0);
    QJsonArray groupPeople;
    for (const auto &row : insight.groupPeople) {
        QJsonArray values;
        for (int value : row)
            values.append(value);
        groupPeople.append(values);
    }
    document[u"groupPeople"_s] = groupPeople;
    QJsonArray gaps;
    for (const GroupPair &pair : insight.onlyThroughOwner)
        gaps.append(QJsonArray{pair.a, pair.b});
    document[u"gaps"_s] = gaps;
    QJsonArray bridges;
    for (const SingleBridge &bridge : insight.singleBridges)
        bridges.append(QJsonObject{{u"a"_s, bridge.a}, {u"b"_s, bridge.b}, {u"p"_s, bridge.person}});
    document[u"singleBridges"_s] = bridges;

    return Payload{document, numbers.isFinite()};
}

std::optional<QByteArray> SocialGraphSnapshot::encode(const Payload &payload)
{
    if (!payload.isFinite)
        return std::nullopt;
    return QJsonDocument(payload.document).toJson(QJsonDocument::Compact);
}

} // namespace sayloom
