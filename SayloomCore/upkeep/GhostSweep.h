#pragma once

#include "appstate/StoreLookups.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace sayloom {

class Meeting;
class ModelContext;
class Speaker;

// Unnamed voices that an edit left in a meeting's participants without any line ("ghosts"): found
// after the edit, then removed at once or named to the user. Named people and the owner are never
// touched. Synchronous, on the thread of the context it is given.
namespace GhostSweep {

// A speaker as captured before an edit.
struct Candidate {
    QUuid id;
    QString name;   // the display name: "Я" for the owner, else the stored name
    bool isNamed = false;
    bool isLocalUser = false;

    static std::optional<Candidate> of(const std::optional<Speaker> &speaker);
    bool operator==(const Candidate &) const = default;
};

struct Outcome {
    struct None {
        bool operator==(const None &) const = default;
    };
    // Removal is off and at least one ghost was found: the first one.
    struct Nudge {
        QUuid speakerID;
        QString name;
        bool operator==(const Nudge &) const = default;
    };
    // The ghosts removed, by display name in candidate order.
    struct Removed {
        QStringList names;
        bool operator==(const Removed &) const = default;
    };

    std::variant<None, Nudge, Removed> value;

    static Outcome none() { return {None{}}; }
    static Outcome nudge(const QUuid &speakerID, const QString &name) { return {Nudge{speakerID, name}}; }
    static Outcome removed(const QStringList &names) { return {Removed{names}}; }
    bool isNone() const { return std::holds_alternative<None>(value); }
    const Nudge *nudged() const { return std::get_if<Nudge>(&value); }
    const Removed *removal() const { return std::get_if<Removed>(&value); }
    bool operator==(const Outcome &) const = default;
};

// Called once before a removal deletes anything, with the removal's `forced`; process-wide and
// replaceable. The standing action snapshots a store that holds a meeting: automatic with the note
// "уборка пустых участников" (at most every 6 h) when not forced, else forced without a note.
extern std::function<void(bool)> beforeRemoval;
void takeSnapshot(bool forced);

// The speaker with that id; none when there is none or the fetch fails.
using StoreLookups::fetchSpeaker;

// The distinct speakers that own those of the meeting's live lines now, in line order. Read only;
// callers take them before they change the lines.
QList<Candidate> candidates(const QList<QUuid> &lineIDs, const Meeting &meeting);

// After a saved edit: the candidates that are unnamed, not the owner, not exempt, still
// participants of the meeting, own no live line of it and are still unnamed and not the owner when
// fetched again. With `autoRemove` they are removed (`removed`), else the first is named (`nudge`).
// A failed save of the removal throws the store's error (see `remove`).
Outcome sweep(const QList<Candidate> &candidates, const QSet<QUuid> &exempt, Meeting &meeting, ModelContext &context,
              bool autoRemove);

// Takes the given unnamed, non-owner speakers out of the meeting (their lines and prints of it go;
// a speaker nothing else keeps is deleted) after one call of `beforeRemoval`, and saves once. A
// failed save is recorded for the store-health alert, taken back and thrown again.
void remove(const QList<Speaker> &speakers, Meeting &meeting, ModelContext &context, bool forced);

} // namespace GhostSweep

} // namespace sayloom
