#pragma once

#include "foundation/Date.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>

// The journal of names proposed from conversations, "name-cues.jsonl" in the data folder: one
// compact JSON object per run of the names-from-conversation pass, read by the name-cue report.
// Appends hold a process-wide lock and an advisory lock on ".name-cues.jsonl.lock" beside the
// journal. Writing never reports an error: a line that cannot be encoded or appended is lost.
namespace sayloom::NameCueJournal {

struct Proposal {
    QString label;
    QUuid speaker;
    QString speakerName;
    double speech = 0;
    QList<std::array<double, 2>> spans;
    std::optional<QString> suggested;
    double confidence = 0;
    std::optional<QString> evidence;
    bool sharesNameWithRecognized = false;
    bool fromCandidates = false;
    bool operator==(const Proposal &) const = default;
};

struct Run {
    bool reprocess = false;
    std::int64_t labels = 0;
    std::int64_t candidates = 0;
    QStringList candidateSources;
    bool truncated = false;
    std::int64_t promptChars = 0;
    QString model;
    double seconds = 0;
    bool parsed = false;
    std::optional<QString> error;
    QList<Proposal> proposals;
    bool operator==(const Run &) const = default;
};

struct Line {
    std::int64_t v = 1;
    QString type;   // "run"
    Date at;
    QUuid meeting;
    std::optional<Run> run;
    bool operator==(const Line &) const = default;
};

inline const QString fileName = QStringLiteral("name-cues.jsonl");

// "name-cues.jsonl" in the data folder of the storage location in force, computed on every call.
QString defaultURL();

// Compact JSON with sorted keys and the date in whole seconds (UTC), plus a line feed; none when
// a number is not finite.
std::optional<QByteArray> encodeLine(const Line &line);
// One line without its line feed; none for anything but a well-typed line.
std::optional<Line> decodeLine(const QByteArray &bytes);

// Encodes and appends the line under the journal's locks; the file is created owner-only.
void append(const Line &line, const QString &path);
// The lines that decode, in file order; empty when the file is missing or unreadable.
QList<Line> read(const QString &path);

// `"meeting":"<UUID>"`, one per id: only a line's own meeting key can hold it.
QList<QByteArray> meetingMarkers(const QSet<QUuid> &meetingIDs);
// Rewrites the journal without the lines of these meetings, under the journal's locks, on the
// calling thread: kept lines stay byte for byte, the file is replaced through
// ".name-cues.jsonl.tmp" (owner-only) and a rename; a file without such lines is not touched.
void purgeNow(const QSet<QUuid> &meetingIDs, const QString &path);
// Runs `purgeNow` on the journal's serial purge queue; nothing for an empty set. The future
// finishes when the purge has run.
QFuture<void> purge(const QSet<QUuid> &meetingIDs, const QString &path);

} // namespace sayloom::NameCueJournal
