#pragma once

#include "roster/CallRoster.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace sayloom {

class Meeting;

// The call cues of one recording turned into the meeting's service markup (its call roster), and
// the choice of the cue sources a recording starts.
namespace CallCues {

inline const QString journalFileName = QStringLiteral("call-cues.jsonl");
inline const QString desktopCallAppID = QStringLiteral("kontur.talk");
inline const QString talkDesktopSignalsKey = QStringLiteral("sayloom.talkDesktopSignals");

// What a finished cue journal says about the call.
struct Outcome {
    struct Roster {
        CallRoster roster;
    };
    // Several extension sessions, none of them clearly this call.
    struct Ambiguous {
        qint64 sessions = 0;
    };
    struct None {};
    std::variant<Roster, Ambiguous, None> value;
};

// Turns the journal's bytes into an outcome (the cue recorder's reader), given the owner's name
// and the call's length in seconds.
using JournalReader =
    std::function<Outcome(const QByteArray &contents, const std::optional<QString> &ownerName, double duration)>;

// Which cue sources a recording starts: the browser extension when its switch is on; the desktop
// call application's reader when its switch is on, the accessibility permission is granted and
// the meeting is a call of that application. Both switches are off when never set.
struct Sources {
    bool browser = false;
    bool desktop = false;
    bool any() const { return browser || desktop; }
    bool operator==(const Sources &) const = default;
};
Sources sourcesFor(const QString &sourceAppBundleID, bool accessibilityGranted);

// "<recordings root>/<audio folder>/call-cues.jsonl"; none without an audio folder.
std::optional<QString> journalPath(const Meeting &meeting);

// The outcome written into the meeting (not saved): the roster and its service, or the number of
// discarded sessions; each with its lifecycle line.
void applyServiceMarkup(const Outcome &outcome, Meeting &meeting);

// After a crash: the journal the recording left, applied once. Nothing when the meeting already
// has its roster, has no folder or no journal. A journal that cannot be read is kept (it is the
// only roster source of that recording) and logged; a read one is applied and removed.
void applyCueJournal(Meeting &meeting, double duration, const std::optional<QString> &ownerName,
                     const JournalReader &read);

// Removes the meeting's journal; failures are ignored.
void deleteCueJournal(const Meeting &meeting);

} // namespace CallCues

} // namespace sayloom
