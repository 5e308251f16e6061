#pragma once

#include "evaluation/EvalRecords.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The one place where the evaluation files are read and written.
//
// Encoding: pretty-printed, object keys sorted, "/" written plainly, dates as
// "2025-03-04T09:15:00Z" (UTC, whole seconds), 32-bit values in the shortest form of the 32-bit
// value, absent optional fields left out. A value that is not finite has no JSON form: the record
// fails to encode.
//
// Writing makes the missing parent folders (owner-only) and replaces the file through a
// temporary file renamed into place (owner-only), so that a reader never sees half a file. A
// failure writes "Не удалось записать <path>: <reason>" on standard error and ends the command
// with status 1 (`CommandExit`).
//
// Reading a file that is missing, unreadable or not the record writes "Не удалось прочитать
// <path>" on standard error and answers no record; the answer tells a missing file from a
// malformed one, so that a caller may treat only the first as "not made yet".
namespace sayloom::EvalHarness {

using Json = nlohmann::json;

template <class T>
struct ReadResult {
    std::optional<T> value;
    bool missing = false; // nothing at the path (as opposed to a file that does not decode)

    explicit operator bool() const { return value.has_value(); }
    const T &operator*() const { return *value; }
    const T *operator->() const { return &*value; }
};

// ---- Encoding ------------------------------------------------------------------------------

// The double whose shortest form is the shortest form of the 32-bit value (0.45f -> 0.45).
double float32Value(float value);
// "2025-03-04T09:15:00Z"; none for a date that is not a finite instant.
std::optional<QString> dateText(Date date);
// The internet date-time form with a zone ("Z" or "+03:00"), seconds precision; none otherwise.
std::optional<Date> dateFromText(const QString &text);

Json toJson(const GoldMeeting &gold);
Json toJson(const SpanCache &cache);
Json toJson(const CorpusManifest &manifest);
Json toJson(const GalleryEntry &entry);
Json toJson(const Scorecard &scorecard);
Json toJson(const ReplaySnapshot &snapshot);
Json toJson(const QList<float> &vector);

// Throw `std::runtime_error` on a missing key or a value of the wrong kind.
GoldMeeting goldFromJson(const Json &json);
SpanCache spanCacheFromJson(const Json &json);
CorpusManifest manifestFromJson(const Json &json);
Scorecard scorecardFromJson(const Json &json);
ReplaySnapshot replaySnapshotFromJson(const Json &json);

// Whether every number of the tree is finite (and every date was encodable).
bool isEncodable(const Json &json);
// The bytes of the file: pretty-printed with sorted keys and a final line feed; none when the
// tree holds a value that cannot be encoded.
std::optional<QByteArray> encode(const Json &json);

// ---- Files ----------------------------------------------------------------------------------

ReadResult<SpanCache> readSpanCache(const QString &path);
ReadResult<CorpusManifest> readManifest(const QString &path);
ReadResult<GoldMeeting> readGold(const QString &path);
ReadResult<Scorecard> readScorecard(const QString &path);
ReadResult<ReplaySnapshot> readReplaySnapshot(const QString &path);

void writeSpanCache(const SpanCache &cache, const QString &path);
void writeGold(const GoldMeeting &gold, const QString &path);
void writeManifest(const CorpusManifest &manifest, const QString &path);
void writeScorecard(const Scorecard &scorecard, const QString &path);
void writeReplaySnapshot(const ReplaySnapshot &snapshot, const QString &path);
void writeJSON(const Json &json, const QString &path);

// The failure of a write, without ending the command: none when the file was written, else the
// reason (the system's description, or the encoding refusal).
std::optional<QString> tryWriteJSON(const Json &json, const QString &path);

// Writes the text and a line feed, UTF-8, to standard error.
void logLine(const QString &text);

} // namespace sayloom::EvalHarness
