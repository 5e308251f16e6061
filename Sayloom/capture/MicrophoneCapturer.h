#pragma once

#include "audio/AudioTrackWriter.h"
#include "capture/CaptureClock.h"
#include "audio/LiveAudioSink.h"
#include "foundation/Date.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace sayloom {

class PulseClient;
class PulseRecordStream;
class SerialQueue;

// Records the user's microphone (the default source, or a chosen one) into "mic.m4a" as AAC near
// 32 kbit/s at the source's rate, aligned to the system track: the track begins at the host-clock
// instant given at the start, holes in the input are filled with silence, and every written stretch
// goes to the live transcript with its host time. A watchdog notices a silent input every 2 s and
// re-arms the stream (a new connection to the sound server when the old one is gone); a change of
// the default source or a killed stream re-arms at once.
//
// The stream callback only copies samples; the track is written on its own queue. The owner's
// callbacks are delivered on the main thread.
class MicrophoneCapturer : public std::enable_shared_from_this<MicrophoneCapturer> {
public:
    struct Environment {
        std::shared_ptr<CaptureClock> clock = CaptureClock::system();
        QString source;   // empty: the server's default source
        bool automaticWatchdog = true;   // false: the owner runs the checks itself
    };

    static std::shared_ptr<MicrophoneCapturer> create(QString outputURL, Environment environment);
    ~MicrophoneCapturer();

    // The sound server grants every local client its sources; there is no prompt to ask.
    static bool requestAccess() { return true; }
    // The track settings for an input of that rate and channel count.
    static AudioTrackWriter::Settings micTrackSettings(int inputSampleRate, int inputChannels);

    std::function<void()> onCaptureFailed;
    std::function<void()> onCaptureRecovered;
    std::function<void(const QString &message)> onWriteFailed;
    std::shared_ptr<LiveAudioSink> liveSink;

    // Blocking: connects to the sound server and finds the source, so that `start` itself is quick.
    // Throws when the server is unreachable or has no such source; `start` prepares when needed.
    void prepare();
    // Blocking; throws when the track file cannot be opened or the sound server is unreachable.
    // An input stream that cannot start is left to the watchdog.
    void start(std::optional<double> alignmentHostSeconds);
    // Closes the track; does not wait for the watchdog or a re-arm. With an end moment (host-clock
    // seconds) the samples still on their way are waited for (at most 2 s) and later ones left out.
    void stop(std::optional<double> endHostSeconds = std::nullopt);
    // Marks the end moment before the stop, so that nothing after it is written meanwhile.
    void setEndMoment(double endHostSeconds);

    // Takes a chunk as the input stream delivers it (the stream's callback calls this): copies it
    // and queues it for the track.
    void acceptSamples(const float *interleaved, size_t frames, double hostStartSeconds);

    // One watchdog check (the watchdog runs it every 2 s).
    void runWatchdogCheck();
    // Queues a re-arm on the re-arm queue.
    void requestRearm(const QString &reason, bool announce);
    // Waits until queued re-arms and written samples are done (for tests and the stop).
    void waitForQueues();

    const QString &outputURL() const { return m_outputURL; }
    uint32_t liveStreamIndex() const;
    bool isCapturing() const;
    std::optional<double> timelineEnd() const;
    int staleTicks() const;

private:
    MicrophoneCapturer(QString outputURL, Environment environment);

    struct Chunk {
        std::vector<float> samples;
        double hostStart = 0;
    };

    bool installTap();                  // under m_engineLock
    void removeTap();                   // under m_engineLock
    void observeConfigurationChanges(); // under m_engineLock
    void checkConfiguration();
    void rearm(const QString &reason, bool announce);
    void bufferPath(Chunk chunk);
    double writeSilence(double seconds);   // under m_lock; the seconds written
    void writeFailed(const QString &message);
    void queueWatchdogRearm(bool announce);
    QString currentSourceName();

    const QString m_outputURL;
    const Environment m_environment;

    // Engine: the connection and the input stream.
    mutable std::mutex m_engineLock;
    std::shared_ptr<PulseClient> m_client;
    std::shared_ptr<PulseClient> m_retiredClient;
    std::shared_ptr<PulseRecordStream> m_stream;
    std::optional<Date> m_lastEngineReplacement;
    bool m_rearmRetryPending = false;
    bool m_capturing = false;
    QString m_sourceName;
    int m_inputRate = 0;
    int m_inputChannels = 0;

    // Track and watchdog state.
    mutable std::mutex m_lock;
    std::unique_ptr<AudioTrackWriter> m_writer;
    bool m_writeFailureReported = false;
    std::optional<Date> m_lastBufferTime;
    std::optional<Date> m_startTime;
    int m_staleTicks = 0;
    bool m_failureReported = false;
    std::optional<double> m_timelineEnd;
    bool m_hasWritten = false;
    double m_unloggedFill = 0;
    bool m_watchdogRearmQueued = false;
    std::optional<double> m_endHost;
    std::atomic<double> m_lastArrival{0};   // monotonic seconds of the last chunk from the input

    std::shared_ptr<std::stop_source> m_watchdog;
    std::unique_ptr<SerialQueue> m_writeQueue;
    std::unique_ptr<SerialQueue> m_rearmQueue;
};

} // namespace sayloom
