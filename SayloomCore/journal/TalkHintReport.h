#pragma once

#include "journal/TalkHintJournal.h"
#include "storage/StoreSchemaStamp.h"

#include <QString>

#include <optional>
#include <variant>

namespace sayloom {

class Meeting;

// What the command-line reports over the journals share: the current label of a journalled voice
// and the tallies of verdicts, and the guard against reading a store that a running copy of
// another build holds.
namespace TalkHintReport {

// What a journalled voice is called in the archive today.
struct FinalLabel {
    enum class Kind { named, unnamed, owner, missing };
    Kind kind = Kind::missing;
    QString name;   // named only
    bool operator==(const FinalLabel &) const = default;

    static FinalLabel named(QString name) { return {Kind::named, std::move(name)}; }
    static FinalLabel unnamed() { return {Kind::unnamed, {}}; }
    static FinalLabel owner() { return {Kind::owner, {}}; }
    static FinalLabel missing() { return {Kind::missing, {}}; }
};

struct Tally {
    int correct = 0;
    int wrong = 0;
    int open = 0;
    bool operator==(const Tally &) const = default;
};

// The voice's current label: the meeting's live lines overlapping the snapshot's spans, summed per
// speaker; the non-owner speaker with the most overlap (named or unnamed); the owner when only the
// owner's lines overlap; missing without the meeting or any overlap.
FinalLabel finalLabel(const std::optional<Meeting> &meeting, const TalkHintJournal::VoiceSnap &voice);

} // namespace TalkHintReport

// The warning that stops a report while another copy of the application runs with a store schema
// other than this build's (or one that cannot be checked); none when no copy runs, with "--force",
// or when the stamp matches.
std::optional<QString> runningAppSchemaWarning(bool otherCopyRuns, bool force, const std::optional<StoreSchemaStamp::Stamp> &stamp,
                                               const QString &fingerprint);

} // namespace sayloom
