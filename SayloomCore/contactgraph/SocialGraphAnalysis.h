#pragma once

#include "foundation/Cancellation.h"
#include "foundation/Date.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace sayloom {

// Who meets whom: from one record per meeting and the list of known people, the weighted ties
// between people, strong ties, named clusters with tags, and the insights over time (week and
// month grids, trends, betweenness and the links between clusters). Every function is pure: the
// same input gives the same output, with every order and tie-break fixed. People are referred to
// by their index in the people list, meetings by their index in the meeting list.
namespace SocialGraphAnalysis {

// ---- Records --------------------------------------------------------------------------------

struct MeetingRecord {
    QUuid id;
    Date date;
    QString title;
    QList<QUuid> contactIDs;            // known participants (never the local user)
    qint64 otherParticipantCount = 0;   // participants other than the local user, listed or not
    qint64 participantCount = 0;        // all participants, the local user included
    QStringList projectNames;
    QStringList parentProjectNames;     // per project, the names above it, parent first
    double duration = 0;                // seconds
    QStringList rootProjectNames;       // per project, the name of its top-level project, each once

    MeetingRecord() = default;
    MeetingRecord(QUuid id, Date date, QString title, QList<QUuid> contactIDs, qint64 otherParticipantCount,
                  qint64 participantCount, QStringList projectNames, QStringList parentProjectNames = {},
                  double duration = 0, QStringList rootProjectNames = {})
        : id(id), date(date), title(std::move(title)), contactIDs(std::move(contactIDs)),
          otherParticipantCount(otherParticipantCount), participantCount(participantCount),
          projectNames(std::move(projectNames)), parentProjectNames(std::move(parentProjectNames)), duration(duration),
          rootProjectNames(std::move(rootProjectNames))
    {
    }

    bool operator==(const MeetingRecord &) const = default;
};

struct Person {
    QUuid id;
    QString name;
    QString company;
    QString department;

    bool operator==(const Person &) const = default;
};

enum class Weighting { count, sizeAdjusted };
QString rawValue(Weighting weighting);   // "count", "sizeAdjusted"
std::optional<Weighting> weightingFromRawValue(const QString &text);

struct Filter {
    std::optional<qint64> periodDays;
    std::optional<qint64> maxParticipants;
    Weighting weighting = Weighting::sizeAdjusted;
    std::optional<qint64> trendRecentDays;

    // The filter the window starts with: every field at its default.
    static const Filter defaultFilter;
    // The filter for the choices the contact-graph page sends: a number below 1 means absent, a
    // weighting word that is no raw value means `sizeAdjusted`.
    static Filter fromChoices(qint64 periodDays, qint64 maxParticipants, const QString &weighting, qint64 trendRecentDays);

    bool operator==(const Filter &) const = default;
};

struct PersonStats {
    qint64 meetings = 0;
    std::optional<Date> first;
    std::optional<Date> last;

    bool operator==(const PersonStats &) const = default;
};

struct Edge {
    int a = 0;                   // always a < b
    int b = 0;
    qint64 meetings = 0;
    double sizeAdjusted = 0;     // sum of 1 / (meeting size − 1)
    Date last;
    double weight = 0;
    bool isStrong = false;

    bool operator==(const Edge &) const = default;
};

struct ClusterTag {
    QString label;
    double share = 0;
    bool byMeetings = false;     // a project (share of meetings), else a company (share of members)

    bool operator==(const ClusterTag &) const = default;
};

struct Cluster {
    QString name;
    QList<int> members;
    std::optional<ClusterTag> tag;

    bool operator==(const Cluster &) const = default;
};

struct Result {
    std::vector<PersonStats> stats;     // over the meetings that pass the filter
    std::vector<PersonStats> allTime;   // over all meetings
    std::vector<Edge> edges;            // by a, then b
    std::vector<int> community;         // cluster index per person, or −1
    QList<Cluster> clusters;
    std::vector<int> meetings;          // counted meetings, newest first, equal dates by index

    bool operator==(const Result &) const = default;
};

struct Link {
    int a = 0;
    int b = 0;
    double weight = 0;
};

inline constexpr int minClusterSize = 3;
inline constexpr int maxClusters = 8;
inline constexpr int strongTiesPerPerson = 3;
inline constexpr int projectTagMinMeetings = 3;
inline constexpr double projectTagMinShare = 0.3;

// ---- Analysis -------------------------------------------------------------------------------

Result analyze(const QList<MeetingRecord> &meetings, const QList<Person> &people, const Filter &filter, Date now);

// Marks each person's `strongTiesPerPerson` heaviest edges (equal weights: earlier in the array).
void markStrongTies(std::vector<Edge> &edges, int peopleCount);

// Louvain communities (resolution 1) with every visiting order fixed; labels numbered 0… by first
// appearance over the people.
std::vector<int> communities(int peopleCount, const std::vector<Link> &links);

// "Имя Ф." from the first two words split at spaces; the name itself otherwise.
QString shortName(const QString &name);
// "<s1> и <s2>", "Круг · <s1>" or "Круг · ?", numbered " (2)", " (3)" … when already used.
QString clusterName(const QList<int> &members, const QList<Person> &people, const QSet<QString> &used);
// A project most of the cluster's meetings share, else a company half of its members share.
std::optional<ClusterTag> clusterTag(const QList<int> &members, const QList<Person> &people,
                                     const QList<MeetingRecord> &meetings, const QHash<QUuid, int> &index);

// ---- Insights -------------------------------------------------------------------------------

enum class TrendKind { rare, newContact, gone, down, up, flat };
QString rawValue(TrendKind kind);   // "rare", "new", "gone", "down", "up", "flat"
std::optional<TrendKind> trendKindFromRawValue(const QString &text);

struct Trend {
    TrendKind kind = TrendKind::rare;
    double recentPerMonth = 0;   // meetings per 30 days
    double beforePerMonth = 0;

    bool operator==(const Trend &) const = default;
};

struct ProjectSeries {
    enum class Kind { project, otherProjects, unfiled };
    QString name;
    Kind kind = Kind::project;

    bool operator==(const ProjectSeries &) const = default;
};
QString rawValue(ProjectSeries::Kind kind);   // "project", "otherProjects", "unfiled"
std::optional<ProjectSeries::Kind> projectSeriesKindFromRawValue(const QString &text);

struct GroupPair {
    int a = 0;
    int b = 0;
    bool operator==(const GroupPair &) const = default;
};

struct SingleBridge {
    int a = 0;
    int b = 0;
    int person = 0;
    bool operator==(const SingleBridge &) const = default;
};

struct Insights {
    QList<Date> weekStarts;                      // 52, oldest first
    std::vector<std::vector<double>> groupHours; // 52 × (clusters + 1)
    QList<ProjectSeries> projectSeries;
    std::vector<std::vector<double>> projectHours; // 52 × series
    QList<Date> monthStarts;                     // 12, oldest first
    std::vector<std::vector<qint64>> monthly;    // people × 12
    std::vector<Trend> trends;
    int recentWindowDays = 0;
    Date historyStart;
    int beforeWindowDays = 0;
    std::vector<double> betweenness;             // scaled so that the highest is 1
    std::vector<std::vector<int>> groupPeople;   // clusters × clusters
    QList<GroupPair> onlyThroughOwner;
    QList<SingleBridge> singleBridges;

    bool operator==(const Insights &) const = default;
};

inline constexpr int insightsWeeks = 52;
inline constexpr int insightsMonths = 12;
inline constexpr int topProjectSeries = 6;
inline constexpr double autoRecentMaxDays = 90;
inline constexpr double beforeMaxDays = 180;
inline constexpr qint64 trendMinMeetings = 4;
inline constexpr double trendMinWindowDays = 21.0;
inline constexpr int gapMinGroupSize = 5;
inline constexpr double historyGapDays = 60.0;
inline constexpr double trendZ = 1.65;
inline constexpr qint64 newMinRecent = 3;
inline constexpr qint64 goneMinBefore = 4;

// The month grid follows `zone`'s calendar; an invalid zone means the local time zone. The
// betweenness checks `cancellation` before each source and keeps what was summed so far.
Insights insights(const QList<MeetingRecord> &meetings, const QList<Person> &people, const Result &result, Date now,
                  const QTimeZone &zone = QTimeZone(), std::optional<qint64> trendRecentDays = std::nullopt,
                  const CancellationToken &cancellation = CancellationToken());

// The start of the latest run of past meetings with no pause longer than 60 days; `now` for none.
Date historyStart(const QList<Date> &dates, Date now);

TrendKind trendKind(qint64 recent, qint64 before, qint64 total, bool isNew, double recentDays, double beforeDays);

// How the next person to settle is chosen: a binary heap keyed (distance, index), or a linear scan
// over the active people. Both settle in the same order, so the scores are identical.
enum class Selection { heap, linearScan };
// Raw betweenness (each pair counted from both ends) over ties of length 1 / weight.
std::vector<double> betweenness(int peopleCount, const std::vector<Edge> &edges,
                                const CancellationToken &cancellation = CancellationToken(),
                                Selection selection = Selection::heap);
// The first candidate that is an end of every edge; none when each misses one.
std::optional<int> bridgePerson(const QList<int> &candidates, const std::vector<Edge> &edges);

} // namespace SocialGraphAnalysis

} // namespace sayloom
