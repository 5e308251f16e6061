#pragma once

#include "audio/LiveAudioSink.h"
#include "capture/SystemCaptureScope.h"
#include "foundation/Cancellation.h"
#include "foundation/Date.h"
#include "foundation/Error.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace sayloom {

// What a finished recording hands on.
struct RecordingArtifacts {
    QString folderName;
    std::optional<QString> micURL;      // absent when the microphone track was not started
    std::optional<QString> systemURL;
    Date startedAt;                     // the moment both captures were running
    double duration = 0;                // seconds from `startedAt` until both tracks were closed
    double systemOutageSeconds = 0;     // seconds without a live system-audio stream
};

class RecordingError : public Error {
public:
    enum class Case {
        noDisplay,
        screenPermissionDenied,
        noOutputDevice,      // the sound server has no output whose audio could be recorded
        soundServerUnavailable,
    };
    explicit RecordingError(Case value);
    Case value() const { return m_case; }
    bool operator==(const RecordingError &other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

// A start that a stop overtook.
class RecordingCancelledError : public CancellationError {
};

// The contract through which the application state drives a recording. `AudioRecorder` is the
// one implementation. Callbacks are set once by the owner before any start; `liveSink` anew
// before every start. Failure, recovery and write-error callbacks arrive on the main thread,
// `onSystemTrackStarted` on the system track's writer thread.
class RecordingControlling {
public:
    virtual ~RecordingControlling() = default;

    std::function<void()> onMicCaptureFailed;
    std::function<void()> onMicCaptureRecovered;
    std::function<void()> onSystemCaptureFailed;
    std::function<void(double outageSeconds)> onSystemCaptureRecovered;
    std::function<void(const QString &folderName, const QString &message)> onDiskWriteFailed;
    std::function<void(double hostSeconds)> onSystemTrackStarted;
    std::function<void()> onMicPermissionDenied;
    std::shared_ptr<LiveAudioSink> liveSink;

    // Creates and checks the folder, starts the system track and then the microphone track.
    // Throws the folder check's error, the system capture's start error, or
    // RecordingCancelledError when a stop overtook it; never because of the microphone.
    virtual QCoro::Task<> start(QString folderName, SystemCaptureScope scope) = 0;
    // The one-line description of what the running system capture covers.
    virtual std::optional<QString> systemFilterSummary() const = 0;
    // Overtakes a start in progress, closes both tracks (microphone first) and answers the
    // artifacts, or none when no start had completed. Never throws.
    virtual QCoro::Task<std::optional<RecordingArtifacts>> stop() = 0;
};

// The check that a recording folder can be written before any capture starts.
namespace RecordingFolder {

class NotWritable : public Error {
public:
    NotWritable(QString path, QString reason);
    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

// A folder name that is not one plain path component ("", ".", "..", a "/" or a NUL in it).
class InvalidName : public Error {
public:
    explicit InvalidName(const QString &name);
};

// Whether `name` can be used as one folder below the recordings root.
bool isSafeFolderName(const QString &name);
// The folder `name` below `root`; throws InvalidName for an unsafe name.
QString folderPath(const QString &root, const QString &name);

// Creates the folder (owner-only) with its parents, gives the owner read, write and search
// access when missing, and writes and removes a probe file. Refuses a folder that is a symbolic
// link. Throws NotWritable, or SimpleError when the folder cannot be created.
void ensureWritable(const QString &path);

} // namespace RecordingFolder

// Lets a stop overtake a start that is still in progress.
class CaptureStartLedger {
public:
    int64_t begin();
    bool claim(int64_t token);
    bool abandon();
    bool accepts(int64_t token) const;
    bool isInFlight(int64_t token) const;
    void clearIfInFlight(int64_t token);

    // The lock held while a start publishes its recording.
    std::mutex &mutex() const { return m_mutex; }
    // `claim` for a caller that already holds `mutex()`.
    bool claimLocked(int64_t token);

private:
    mutable std::mutex m_mutex;
    int64_t m_counter = 0;
    std::optional<int64_t> m_inFlight;
    std::set<int64_t> m_abandoned;
};

// A one-shot answer for the quit path, answered at most once.
class QuitReply {
public:
    explicit QuitReply(std::function<void(const QString &)> reply) : m_reply(std::move(reply)) {}
    // Calls the reply with the text unless it was answered already; main thread only.
    void answer(const QString &text);
    bool answered() const { return !m_reply; }

private:
    std::function<void(const QString &)> m_reply;
};

// Runs `work` and a timer of `deadline` on the main thread; the first to finish answers
// "готово" or "таймаут".
void replyWhenDone(std::chrono::milliseconds deadline, std::function<QCoro::Task<>()> work,
                   std::shared_ptr<QuitReply> reply);
// The same with the deadline kept by an awaitable wait of the caller's clock.
void replyWhenDone(std::function<QCoro::Task<>()> deadline, std::function<QCoro::Task<>()> work,
                   std::shared_ptr<QuitReply> reply);

} // namespace sayloom
