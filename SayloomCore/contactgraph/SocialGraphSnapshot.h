#pragma once

#include "contactgraph/SocialGraphAnalysis.h"
#include "foundation/Cancellation.h"
#include "foundation/Date.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

class Meeting;
class ModelContext;
class Speaker;

// What the contact-graph page needs from the store, copied into plain values on the main thread so
// that the analysis can run on a worker. `people` and `display` run in parallel: index i is the same
// person in both and in every person reference of the page's document.
struct SocialGraphSnapshot {
    // The texts the page shows for one person.
    struct Display {
        QString name;
        QString shortName;   // "short" in the document
        QString initials;
        QString subtitle;

        Display() = default;
        explicit Display(const Speaker &speaker);
        Display(const QString &name, const QString &role, const QString &company);

        bool operator==(const Display &) const = default;
    };

    // The page's JSON document for one filter. `isFinite` is false when a time or figure came out
    // not finite: such a document is never sent.
    struct Payload {
        QJsonObject document;
        bool isFinite = true;
    };

    QList<SocialGraphAnalysis::MeetingRecord> records;
    QList<SocialGraphAnalysis::Person> people;
    QList<Display> display;

    // Reads the given meetings and named people (the owner left out) from `context`. Main thread.
    static SocialGraphSnapshot build(const QList<Meeting> &meetings, const QList<Speaker> &namedPeople,
                                     ModelContext &context);

    // Runs the analysis and its insights for `filter` at `now`; any thread. `zone` is the calendar
    // of the month grid (invalid: the local zone). A cancelled computation stops early and gives none.
    std::optional<Payload> payload(const SocialGraphAnalysis::Filter &filter, Date now, const QTimeZone &zone = QTimeZone(),
                                   const CancellationToken &cancellation = CancellationToken()) const;

    // Compact UTF-8 JSON text of the document; none when it is not finite.
    static std::optional<QByteArray> encode(const Payload &payload);

    // "<label> · <share as whole percent> % встреч|людей", the share rounded half away from zero.
    static QString tagText(const SocialGraphAnalysis::ClusterTag &tag);
    // Names above a project by `parentProjectID`: at most four, stopping at an unknown id or at a
    // project already met (a parent loop never leads back into the walk).
    template <class Lookup>
    static QStringList ancestorNames(const QUuid &projectID, const Lookup &parentAndName);
};

template <class Lookup>
QStringList SocialGraphSnapshot::ancestorNames(const QUuid &projectID, const Lookup &parentAndName)
{
    // parentAndName(id) gives std::optional<std::pair<std::optional<QUuid> parent, QString name>>.
    QStringList names;
    QList<QUuid> seen{projectID};
    auto current = parentAndName(projectID);
    std::optional<QUuid> parent = current ? current->first : std::nullopt;
    while (parent && names.size() < 4 && !seen.contains(*parent)) {
        auto found = parentAndName(*parent);
        if (!found)
            break;
        seen.append(*parent);
        names.append(found->second);
        parent = found->first;
    }
    return names;
}

} // namespace sayloom
