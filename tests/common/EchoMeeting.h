#pragma once

#include "speech/TranscriptSegment.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Two-track meetings for the echo tests and the echo benchmark: two Russian espeak-ng voices
// speaking different sentences, resampled to 48 kHz with sox, taking turns with solo stretches,
// over noise floors near −65 dBFS (microphone) and −75 dBFS (system), written as real ".m4a"
// tracks "mic.m4a" and "system.m4a" with the recorder's track writer. The script gives both
// transcripts as segments and the stretches each echo occupies.
namespace sayloom::testing {

using TimeSpan = std::pair<double, double>;

struct EchoMeetingSpec {
    // A copy of one side in the other side's track, for the clips that start in [from, to).
    struct Echo {
        double gainDB = -18;   // level of the copy against the original
        double delay = 0.1;    // seconds
        double from = 240;
        double to = 480;
    };

    double seconds = 720;
    // The other side leaking into the microphone (no headphones).
    std::optional<Echo> leak;
    // The owner's voice coming back in the system track.
    std::optional<Echo> returned;
    // The other side's voice copied inside the system track itself (a loop on the far side); in
    // this stretch the owner stays silent, so the system track speaks alone.
    std::optional<Echo> selfCopy;
    // The microphone is a copy of the system track (a loop): the owner is never heard.
    bool loop = false;
    double micNoiseDBFS = -65;
    double systemNoiseDBFS = -75;
    unsigned seed = 1;
};

struct EchoMeetingScript {
    QList<TranscriptSegment> owner;        // the owner's own lines
    QList<TranscriptSegment> micLines;     // the microphone's transcript: the owner's lines and the leaked copies
    QList<TranscriptSegment> leakedLines;  // the leaked copies alone
    QList<TranscriptSegment> others;       // the system track's lines (the other side)
    QList<TimeSpan> otherTurns;            // the other side's clips on the system track
    QList<TimeSpan> returnedStretches;     // the owner's voice returning on the system track
    QList<TranscriptSegment> returnedLines; // the owner's lines as they return on the system track
    QList<TimeSpan> selfCopyStretches;     // the other side's copies inside the system track
    QString micPath;
    QString systemPath;
};

// Writes "mic.m4a" and "system.m4a" into `folder` (created when missing). Fails the calling test
// (and returns an empty script) when espeak-ng, sox or the writer fails.
EchoMeetingScript writeEchoMeeting(const QString &folder, const EchoMeetingSpec &spec);

// One meeting of the far-echo scan's export: the microphone's lines, and the system track's lines
// (the other side's and the owner's returned ones, by start), with `roster` false.
QJsonObject farEchoExportEntry(const EchoMeetingScript &script, const QString &id, const QString &title,
                               const QString &folder);
// One meeting of the echo scan's export: the microphone's lines (with the leaked copies) and the
// other side's lines.
QJsonObject echoScanExportEntry(const EchoMeetingScript &script, const QString &id, const QString &title);
// Writes a JSON list of export entries; fails the calling test when it cannot.
void writeExport(const QString &path, const QList<QJsonObject> &entries);

} // namespace sayloom::testing
