#pragma once

#include "foundation/Error.h"
#include "speech/TranscriptSegment.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The echo scan: over an export of stored meetings (both tracks' transcripts, made by a tool
// outside the program), how often the owner's transcript repeats the other side's words, where
// the gated text clean-up's windows trigger, and how much of the owner's text it removes compared
// with the same clean-up without the gate. The explain mode prints, for the meetings whose id
// begins with a prefix, every line of both tracks in time order with what the gated clean-up
// does to each of the owner's lines. Runs on the calling thread and writes no file.
namespace sayloom::EchoScanRunner {

struct MeetingDump {
    QString id;
    QString title;
    QList<TranscriptSegment> mic;
    QList<TranscriptSegment> system;
};

class ScanError : public Error {
public:
    using Error::Error;
};

// The export's meetings; throws `ScanError` when it is not a JSON list of such meetings.
QList<MeetingDump> decodeExport(const QByteArray &json);

using Output = std::function<void(const QString &)>;

// The scan over the meetings, each printed line (with its line feed) handed to `out`.
void scan(const QList<MeetingDump> &dumps, qint64 minProbes, const std::optional<QString> &explain,
          double windowLength, double threshold, double minLag, const Output &out);
// One meeting's explanation.
void explain(const QString &title, const QList<TranscriptSegment> &mic, const QList<TranscriptSegment> &system,
             qint64 minProbes, double windowLength, double threshold, double minLag, const Output &out);
// Whether `id` is explained for `prefix`: both compared upper-cased and without hyphens.
bool matchesPrefix(const QString &id, const QString &prefix);

// Reads the export and scans it, printing to standard output. Throws `ScanError` when the export
// cannot be read or decoded; nothing is printed then.
void run(const QString &exportFile, qint64 minProbes, const std::optional<QString> &explain, double windowLength,
         double threshold, double minLag);

} // namespace sayloom::EchoScanRunner
