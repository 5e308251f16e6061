#pragma once

#include "echo/EchoMetrics.h"
#include "echo/EchoParameters.h"
#include "echo/EchoSimulator.h"
#include "foundation/Error.h"
#include "speech/TranscriptSegment.h"
#include "speech/TranscriptionRouter.h"

#include <QByteArray>
#include <QHash>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The echo bench: on real recordings, how the other side's voice leaking into the owner's
// microphone spoils the owner's transcript, and how much the text clean-up alone and the
// production pass (text windows confirmed by the audio) undo. For every meeting folder it
// recognises the clean microphone track (the owner's reference) and the system track, then for
// each scenario adds a synthetic loudspeaker echo to the microphone, recognises that, cleans it
// both ways and scores the three transcripts. Decoded tracks and every recognition result are
// kept in a cache folder between runs.
namespace sayloom::EchoBenchRunner {

struct Options {
    QStringList folders;
    QList<EchoSimulator::Config> configs;
    double maxSeconds = 900;
    QString cache;
    EchoDedup::Params params;
};

class EchoBenchError : public Error {
public:
    using Error::Error;
    // Less than one second of audio common to both tracks.
    static EchoBenchError tooShort(const QString &folderName);
};

// Where the run's lines go: per-meeting lines and the recognitions to `error`, the totals to
// `output`; standard error and standard output by default.
struct Printers {
    std::function<void(const QString &)> error;
    std::function<void(const QString &)> output;

    static Printers standard();
};

// The recogniser in force: its engine word ("parakeet" or "whisper") and model.
struct Engine {
    QString word;
    QString model;
};
// The engine the configuration chooses, with the model the settings name for it.
Engine engineOf(const TranscriptionRouter::Configuration &configuration);
// "<engine>-<model>-<whole seconds>s": results of other engines, models and limits never mix.
QString engineFolderName(const Engine &engine, double maxSeconds);
// The meeting folder's last path component, "-" and 8 hex digits of a hash of its canonical path:
// two folders of the same name never share a cache folder.
QString meetingCacheName(const QString &meetingFolder);

// The transcript cache file's form: a JSON list of {"start", "end", "text"}; none when the bytes
// are not such a list.
std::optional<QList<TranscriptSegment>> decodeTranscript(const QByteArray &json);
QByteArray encodeTranscript(const QList<TranscriptSegment> &segments);

// The cached transcript of an audio file, or the router's, then cached (and announced on standard
// error with the file's name, its segment count and the seconds it took).
QCoro::Task<QList<TranscriptSegment>> transcribeCached(QString audioFile, QString cacheFile,
                                                       TranscriptionRouter &router,
                                                       Printers printers = Printers::standard());
// Both tracks decoded up to `maxSeconds`, channels summed, cut to their common length; throws
// `AudioFileError` or `EchoBenchError::tooShort` (under 16 000 common samples).
std::pair<std::vector<float>, std::vector<float>> loadTrackPair(const QString &micTrack, const QString &systemTrack,
                                                                double maxSeconds, const QString &folderName);
// A 16 kHz mono 32-bit float WAV file, written owner-only through a temporary file.
void writeWAV(const std::vector<float> &samples, const QString &file);
QByteArray wavBytes(const std::vector<float> &samples);
// The frame count of a WAV file in the form `writeWAV` writes; none for any other file.
std::optional<qint64> wavFrameCount(const QString &file);

// The scenarios of the levels × delays grid (levels outer) at 0.35 s reverberation, 250 Hz and
// drive 1.5.
QList<EchoSimulator::Config> scenarioGrid(const QList<double> &levels, const QList<double> &delays);
// A refusal when two configs share a scenario name, or a config has no defined echo; none when
// the grid can run.
std::optional<QString> gridProblem(const QList<EchoSimulator::Config> &configs);

// The totals block printed at the end of a run.
struct Totals {
    QStringList labels;   // in the order rows are printed
    QHash<QString, std::array<EchoMetrics::Score, 3>> scores;
    qint64 meetings = 0;
    qint64 ownerWords = 0;
    qint64 otherWords = 0;

    void add(const QString &label, const EchoMetrics::Score &plain, const EchoMetrics::Score &cleaned,
             const EchoMetrics::Score &production);
    QString text(const QList<EchoSimulator::Config> &configs) const;
};

// Runs the bench with a router of `configuration`; per-meeting lines go to standard error, the
// totals to standard output. Throws on the first failure that ends the run.
QCoro::Task<> run(Options options, TranscriptionRouter::Configuration configuration,
                  Printers printers = Printers::standard());

} // namespace sayloom::EchoBenchRunner
