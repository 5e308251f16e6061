#pragma once

#include "echo/EchoParameters.h"
#include "echo/FarEcho.h"
#include "foundation/Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

// The far-echo scan: for every meeting of an export (both tracks' transcript segments, made by a
// tool outside the program) whether the system track carries a delayed, quieter copy of the
// owner's voice and which of the other side's utterances are such copies, or, in the self-echo
// mode, whether the system track carries a delayed copy of itself. One JSON line per meeting goes
// to the output file as soon as the meeting is done; progress goes to standard error.
namespace sayloom::FarEchoScanRunner {

// --- Records ---------------------------------------------------------------------------------------

// One transcript segment of the export.
struct Seg {
    double start = 0;
    double end = 0;
    QString text;
    std::optional<QString> speaker;
    std::optional<QString> name;
    std::optional<bool> named;
    std::optional<double> distance;

    bool operator==(const Seg &) const = default;
};

// One meeting of the export.
struct MeetingDump {
    QString id;
    QString title;
    QString folder;   // the recording folder's name under the recordings root
    std::optional<double> date;
    bool roster = false;
    QList<Seg> mic;
    QList<Seg> system;

    bool operator==(const MeetingDump &) const = default;
};

// [window start s, peak correlation, delay s].
using Peak = std::array<double, 3>;
// [window start s, peak correlation, delay s, peak minus median correlation].
using SelfPeak = std::array<double, 4>;

// One utterance of the system track scored against the owner's returned voice.
struct Utt {
    double start = 0;
    double end = 0;
    float corr = 0;
    double lag = 0;
    double cover = 0;
    float excess = 0;
    bool echo = false;
    std::optional<QString> speaker;
    std::optional<QString> name;
    std::optional<bool> named;
    std::optional<double> distance;
    QString text;
    QString owner;

    bool operator==(const Utt &) const = default;
};

// The self-echo result of one meeting.
struct SelfLine {
    QString id;
    QString title;
    bool roster = false;
    qint64 windows = 0;
    QList<SelfPeak> peaks;
    // Per synthetic echo test ("0.3/-6" …), in test order.
    QList<std::pair<QString, QList<SelfPeak>>> synth;
    QList<std::array<QString, 3>> turns;
    std::optional<QString> error;

    bool operator==(const SelfLine &) const = default;
};

// The far-echo result of one meeting.
struct Line {
    QString id;
    QString title;
    std::optional<double> date;
    bool roster = false;
    std::optional<double> lag;
    std::optional<double> votedLag;
    std::optional<float> gain;
    qint64 votes = 0;
    qint64 strongWindows = 0;
    qint64 windows = 0;
    QList<Peak> peaks;
    std::optional<double> scoredLag;
    QList<Utt> utts;
    std::optional<QString> error;
    // The self-echo result on its way to the writer; never part of the line's JSON.
    std::optional<SelfLine> selfLine;

    bool operator==(const Line &) const = default;
};

// The text of a meeting without readable audio.
inline const QString noAudio = QStringLiteral("нет аудио");

class ScanError : public Error {
public:
    using Error::Error;
};

// The export's meetings; throws `ScanError` when the text is not a JSON list of such meetings
// (a required key missing or of another type fails the whole export).
QList<MeetingDump> decodeExport(const QByteArray &json);
// One output line without its line feed: compact JSON, keys in table order, "/" written as "\/",
// numbers in their shortest exact form. Throws `ScanError` for a number that is not finite.
QByteArray encode(const Line &line);
QByteArray encode(const SelfLine &line);

// --- Envelopes -------------------------------------------------------------------------------------

// The envelope of a track, from the cache folder when it holds one for `key` made with the same
// frame length, else decoded and then cached (owner-only, written whole through a temporary
// file). None when there is no track, it cannot be decoded or it gives no frame. Never throws.
std::optional<std::vector<float>> loadTrackEnvelope(const std::optional<QString> &trackPath,
                                                    const std::optional<QString> &cacheFolder, const QString &key,
                                                    const FarEcho::Params &params);
// The cache file's bytes: a header (magic, frame length, count) and the values, little-endian.
QByteArray envelopeCacheBytes(const std::vector<float> &envelope, double frame);
// The values of a cache file made with `frame`; none for any other file.
std::optional<std::vector<float>> envelopeFromCache(const QByteArray &bytes, double frame);

// --- Analyses --------------------------------------------------------------------------------------

// The middle value (the upper one of two) of the most populated bin of round(value ÷ binWidth),
// the lower bin on equal counts; none without values.
std::optional<double> modeMedianLag(const QList<double> &values, double binWidth);
// Normal mode: the returned voice's delay, its level check and every system utterance scored.
Line analyzeMeeting(const MeetingDump &dump, const QString &root, const std::optional<QString> &cacheFolder,
                    const FarEcho::Params &params);
// Self-echo mode: the result rides in `selfLine`.
Line analyzeSelfEcho(const MeetingDump &dump, const QString &root, const std::optional<QString> &cacheFolder,
                     const FarEcho::Params &params);
// The windows where the system track speaks alone and, for each, its best self-correlation at
// 0.12 to 1.5 s; the rows and the number of such windows.
std::pair<QList<SelfPeak>, qint64> selfEchoScan(const FarEcho::Track &system, const FarEcho::Track &mic,
                                                 const FarEcho::Params &params);
// The envelope with a copy of itself `delaySeconds` later at `levelDB`, added in the power domain.
std::vector<float> addSyntheticEcho(const std::vector<float> &envelope, double delaySeconds, double levelDB,
                                    double frameSeconds);
Line scanMeeting(const MeetingDump &dump, const QString &root, const std::optional<QString> &cacheFolder,
                 const FarEcho::Params &params, bool selfEcho);
// "[done/total] id8 …" for a finished meeting.
QString progressLine(qint64 done, qint64 total, const Line &line, bool selfEcho);

// --- The command -----------------------------------------------------------------------------------

struct Options {
    QString exportFile;
    QString output;
    std::optional<qint64> limit;
    std::optional<QString> only;
    qint64 jobs = 4;
    std::optional<QString> cache;
    FarEcho::Params params;
    bool selfEcho = false;
};

// The meetings the options select, in export order.
QList<MeetingDump> selectMeetings(QList<MeetingDump> dumps, const Options &options);
// Runs the scan on the main thread's event loop, the meetings on a pool of max(jobs, 1) threads.
// Throws `ScanError` (or another `Error`) when the export, the cache folder or the output fails.
QCoro::Task<> run(Options options, QString recordingsRoot);

} // namespace sayloom::FarEchoScanRunner
