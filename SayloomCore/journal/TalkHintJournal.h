#pragma once

#include "foundation/Date.h"
#include "recognition/MatchRejection.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace sayloom {
class Meeting;
struct CallRoster;
namespace CallRosterHints {
struct Hint;
struct Voice;
enum class Kind;
}
} // namespace sayloom

// The talk-hint journal "talk-hints.jsonl" in the data folder: one compact JSON object per line
// for every processing run of a meeting with a call roster (what recognition decided about each
// voice beside what the call application showed), every action on a call-roster hint and every
// confirmed redistribution of a phantom participant's lines. Only the command-line reports and the
// evaluation read it; deleting meetings purges their lines.
//
// Writing never reports an error: a line that cannot be encoded or appended is lost. Appends and
// the purge's check-and-replace hold a process-wide lock and an advisory lock on
// ".talk-hints.jsonl.lock" beside the journal, so another process writing the same journal never
// appends into a file the purge is replacing.
namespace sayloom::TalkHintJournal {

// What the call application's data said about a line that was spread over other participants.
enum class TalkLineOutcome { followed, phantom, unresolved };

// "followed", "phantom", "unresolved".
QString rawValue(TalkLineOutcome outcome);
// Exact, case-sensitive; none for any other text.
std::optional<TalkLineOutcome> talkLineOutcomeFromRawValue(QStringView text);

// ---- Records --------------------------------------------------------------------------------------

struct Participant {
    std::optional<QString> name;
    bool local = false;
    double activeSeconds = 0;   // rounded to 0.1 s
    bool operator==(const Participant &) const = default;
};

struct NameSeconds {
    QString name;
    double seconds = 0;   // rounded to 0.1 s
    bool operator==(const NameSeconds &) const = default;
};

struct HintSnap {
    QString kind;        // "nameUnnamed", "mismatch", "agrees"
    QString suggested;
    double share = 0;    // rounded to 0.001
    double seconds = 0;  // rounded to 0.1 s
    bool operator==(const HintSnap &) const = default;
};

// One decision of recognition about a voice.
struct VoiceDecision {
    QString verdict;
    std::optional<QString> candidate;
    std::optional<double> distance;
    std::optional<QString> runnerUp;
    std::optional<double> runnerUpDistance;
    bool learned = false;
    std::optional<double> score;
    std::optional<double> tau;
    std::optional<std::int64_t> gallery;
    std::optional<double> ownSpread;
    std::optional<std::int64_t> prints;
    std::optional<std::int64_t> judge;

    bool isMatched() const { return verdict == QStringLiteral("matched"); }

    // "matched", the distance widened to double precision.
    static VoiceDecision matched(const QString &candidate, float distance, bool learned);
    // The decision a matcher rejection stands for; no rejection: "noEmbedding". Indexes point into
    // `galleryNames`; one outside it leaves the name out.
    static VoiceDecision fromRejection(const std::optional<MatchRejection> &rejection, const QStringList &galleryNames);
    // As `fromRejection`, with the verdict "talkConfirmed" and the call-app name as candidate.
    static VoiceDecision talkConfirmed(const QString &talkName, const std::optional<MatchRejection> &rejection,
                                       const QStringList &galleryNames);

    bool operator==(const VoiceDecision &) const = default;
};

struct VoiceSnap {
    QUuid speaker;
    QString name;
    bool isNamed = false;
    double speech = 0;
    QList<std::array<double, 2>> spans;
    QList<VoiceDecision> voice;
    double talkSolo = 0;
    QList<NameSeconds> talkNames;
    std::optional<HintSnap> hint;
    bool operator==(const VoiceSnap &) const = default;
};

// One line moved by roster relabelling.
struct RelabelSnap {
    double start = 0;
    double end = 0;
    QUuid from;
    QString fromName;
    bool fromNamed = false;
    QUuid to;
    double share = 0;
    bool operator==(const RelabelSnap &) const = default;
};

struct Snapshot {
    QString service;
    std::optional<QString> variant;
    bool reprocess = false;
    QList<Participant> participants;
    QList<VoiceSnap> voices;
    std::optional<QList<RelabelSnap>> relabels;   // never written empty
    bool operator==(const Snapshot &) const = default;
};

struct Click {
    QString action;
    std::optional<QUuid> speaker;
    std::optional<QString> voiceName;
    std::optional<QString> suggested;
    std::optional<QString> kind;
    std::optional<QString> result;
    bool operator==(const Click &) const = default;
};

struct RedistributedLine {
    double start = 0;
    double end = 0;
    std::optional<QString> talkName;
    std::optional<double> talkShare;
    std::optional<TalkLineOutcome> talkOutcome;
    std::optional<QString> voice;
    QString proposed;
    QString final;
    bool operator==(const RedistributedLine &) const = default;
};

struct Redistribution {
    QString phantom;
    QList<RedistributedLine> lines;
    bool operator==(const Redistribution &) const = default;
};

// One line of the journal; exactly one payload, matching `type`.
struct Line {
    std::int64_t v = 1;
    QString type;   // "snapshot", "click", "redistribute"
    Date at;
    QUuid meeting;
    std::optional<Snapshot> snapshot;
    std::optional<Click> click;
    std::optional<Redistribution> redistribution;
    bool operator==(const Line &) const = default;
};

// ---- The file ---------------------------------------------------------------------------------------

inline const QString fileName = QStringLiteral("talk-hints.jsonl");

// "talk-hints.jsonl" in the data folder of the storage location in force, computed on every call.
QString defaultURL();
// The clock of every line written; replaceable (tests fix it).
extern std::function<Date()> now;

// The line as compact JSON with sorted keys, "/" unescaped and the date in whole seconds, plus a
// line feed. A non-finite optional number is left out; a non-finite required one gives none.
std::optional<QByteArray> encodeLine(const Line &line);
// One line (without its line feed) read back; none for anything but a well-typed line.
std::optional<Line> decodeLine(const QByteArray &bytes);

// Encodes and appends the line under the journal locks, closing an unterminated last line first;
// the file is created (and kept) owner-only. Silent on every failure.
void append(const Line &line, const QString &path);

// `"meeting":"<UUID>"`, one per id; no line holds it anywhere but in its meeting key.
QList<QByteArray> meetingMarkers(const QSet<QUuid> &meetingIDs);

// The readable lines of the file in order. Lines are split at line feeds (one carriage return before
// a line feed belongs to the line ending); a line that is not valid UTF-8 or not a journal line is
// skipped on its own. A missing or unreadable file gives none.
QList<Line> read(const QString &path);

// ---- Purging ------------------------------------------------------------------------------------------

struct KeptLines {
    QList<QByteArray> lines;   // byte for byte, without their line feeds
    bool changed = false;
};
// The non-blank lines of the bytes that contain none of the markers, and whether any was dropped.
KeptLines dropLines(const QByteArray &bytes, const QList<QByteArray> &markers);

// Rewrites the journal without the lines of these meetings, on the calling thread: the bulk is
// filtered outside the locks, then, under them, the file is checked to still begin with what was
// filtered and replaced (through ".talk-hints.jsonl.tmp" and rename) with the lines appended
// meanwhile kept. Three attempts; a file unchanged by the purge is not touched. `betweenReads`
// runs after the first read of each attempt (tests change the file there).
void rewriteWithout(const QSet<QUuid> &meetingIDs, const QString &path,
                    const std::function<void()> &betweenReads = {});
// Runs `rewriteWithout` on the journal's serial purge queue; nothing for an empty set. The future
// finishes when the purge has run.
QFuture<void> purge(const QSet<QUuid> &meetingIDs, const QString &path);

// ---- Snapshots ------------------------------------------------------------------------------------------

// The decisions and relabels of one processing run. Used by that run only.
class DecisionCollector {
public:
    QHash<QUuid, QList<VoiceDecision>> bySpeaker;
    QList<RelabelSnap> relabels;

    void record(const VoiceDecision &decision, const QUuid &speakerID);
};

// [start, end] pairs with start before end, sorted by start, bounds to 0.1 s, a pair starting at
// most 0.1 s after the previous end merged into it.
QList<std::array<double, 2>> mergedSpans(const QList<std::pair<double, double>> &spans);
// The snapshot of a run (without relabels) from the roster, the voices in output order, the
// owner's name and the collected decisions.
Snapshot buildSnapshot(const CallRoster &roster, const QList<CallRosterHints::Voice> &voices,
                       const std::optional<QString> &ownerName,
                       const QHash<QUuid, QList<VoiceDecision>> &decisions, bool reprocess);
// "<start centiseconds>-<end centiseconds>", halves away from zero; a time that is not a finite
// number of centiseconds is written "x", which no ordinary line's key contains.
QString lineKey(double start, double end);
// Appends the snapshot line of a processed meeting with a readable call roster; nothing otherwise.
void writeSnapshot(const Meeting &meeting, const DecisionCollector &collector, bool reprocess, const QString &path);

// ---- Clicks and redistributions --------------------------------------------------------------------------

// "nameUnnamed", "mismatch", "agrees".
QString kindWord(CallRosterHints::Kind kind);
// A click on a hint (or on none) with its result, appended to `defaultURL()`.
void logClick(const QUuid &meetingID, const QString &action, const std::optional<CallRosterHints::Hint> &hint,
              const std::optional<QString> &result);
void logRedistribution(const QUuid &meetingID, const Redistribution &redistribution);

} // namespace sayloom::TalkHintJournal
