#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace sayloom {

// Where each line of a review card goes. A line in none of the lists stays with its speaker.
struct ReviewRouting {
    QHash<QUuid, QList<QUuid>> toExisting;   // target speaker → the lines it receives
    QList<QUuid> toNew;                      // lines that form one new speaker
    QList<QUuid> toDelete;                   // lines to remove from the transcript
    std::optional<QString> newName;          // the new speaker's name; absent or blank: unnamed

    // No line is routed (keys with empty lists and a lone name count as nothing).
    bool isEmpty() const;
    // The lists of `toExisting` (by the target id's text), then `toNew`, then `toDelete`; a line
    // listed twice comes out twice.
    QList<QUuid> routedLineIDs() const;
};

// The outcome of one review card.
struct ReviewDecision {
    struct Route {
        ReviewRouting routing;
    };
    struct Reassign {
        QList<QUuid> lineIDs;
        QUuid toExisting;
    };
    struct ReassignToNew {
        QList<QUuid> lineIDs;
    };
    // Settles the card's unnamed voice: merge it into `mergeInto`, or give it `name`, after
    // `routing` has been applied to single lines.
    struct ResolveUnnamed {
        ReviewRouting routing;
        std::optional<QString> name;
        std::optional<QUuid> mergeInto;
    };
    struct Skip {};

    std::variant<Route, Reassign, ReassignToNew, ResolveUnnamed, Skip> value;

    // The lines the decision touches (for `resolveUnnamed` only its routing's).
    QList<QUuid> affectedLineIDs() const;
};

} // namespace sayloom
