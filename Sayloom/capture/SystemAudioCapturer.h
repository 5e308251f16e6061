#pragma once

#include "capture/CaptureClock.h"
#include "capture/CaptureSettings.h"
#include "audio/LiveAudioSink.h"
#include "capture/SystemCaptureScope.h"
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

class AudioOutputRouteMonitor;
class AudioTrackWriter;
class PulseClient;
class RecordSource;
class SerialQueue;

// Records the system audio (the other participants) into "system.m4a": the default output's
// monitor (or the call applications' own playback) at 48 kHz stereo, AAC at 64 kbit/s, written
// in 5 s fragments. The track's time zero is the host-clock moment the capture was armed; holes
// are filled with silence, a lost stream is re-armed with growing pauses and its outage counted,
// and a stream that keeps delivering digital silence is replaced without a gap.
//
// Stream callbacks only copy samples; all writer work runs on the queue "sayloom.system.samples".
// Failure, recovery and write-error callbacks are delivered on the main thread.
class SystemAudioCapturer : public std::enable_shared_from_this<SystemAudioCapturer> {
public:
    struct Environment {
        std::shared_ptr<CaptureClock> clock = CaptureClock::system();
        CaptureSettings settings;
        CallAppResolver resolveCallApp;
        bool automaticSilenceWatch = true;   // false: the owner runs the checks itself
    };

    static std::shared_ptr<SystemAudioCapturer> create(QString outputURL, SystemCaptureScope scope, Environment environment);
    ~SystemAudioCapturer();

    // Set before `start`.
    std::function<void()> onCaptureFailed;
    std::function<void(double outageSeconds)> onCaptureRecovered;
    std::function<void(const QString &message)> onWriteFailed;
    std::function<void(double hostSeconds)> onSessionStarted;
    std::shared_ptr<LiveAudioSink> liveSink;

    // Blocking. Builds the first stream and installs it; starts the silence watch and the route
    // monitor. Throws RecordingError or SoundServerError.
    void start();
    // Blocking, never throws. Ends capture, waits up to 5 s for re-arm work and finishes the file.
    // With an end moment (host-clock seconds) the track is closed there: samples still on their
    // way from the server are waited for (at most as long as the server keeps them) and later ones
    // left out.
    void stop(std::optional<double> endHostSeconds = std::nullopt);
    // Marks the end moment before the stop, so that nothing after it is written meanwhile.
    void setEndMoment(double endHostSeconds);


    // Read under the state lock.
    std::optional<double> trackStartHost() const;
    std::optional<QString> lastFilterSummary() const;
    double outageSeconds() const;
    std::optional<Date> outageStartedAt() const;
    bool writeFailed() const;
    bool hasLiveStream() const;
    uint32_t liveStreamIndex() const;   // the sound server's index of the live stream
    const QString &outputURL() const { return m_outputURL; }

    // Takes a chunk as the live stream delivers it (48 kHz stereo): copies it and queues it for
    // the track. Waits until queued chunks are written (`waitForSamples`).
    void acceptLiveSamples(const float *interleaved, size_t frames, double hostStartSeconds);
    void waitForSamples();

    // One check of the silence watch (the watch runs it every 5 s).
    void runSilenceCheck();
    // The default output changed (the route monitor calls it).
    void noteOutputRouteChanged();

    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

private:
    SystemAudioCapturer(QString outputURL, SystemCaptureScope scope, Environment environment);

    using StreamPointer = std::shared_ptr<RecordSource>;
    StreamPointer makeStream();
    std::shared_ptr<PulseClient> connection();

    void handleSamples(uint64_t serial, std::vector<float> samples, double hostStart);
    void setUpWriter();
    void reportWriteFailure(const QString &message);
    bool endsBeforeCaptureStart(double start, double duration) const;
    void startSession(double presentation);
    void fillGap(double presentation);
    void append(const std::vector<float> &samples, double presentation);
    void checkLevel(const std::vector<float> &samples);

    void handleStreamStop(uint64_t serial, const QString &reason);
    void startRearmLoop();
    void rearmLoop(std::stop_token token);
    void requestSilenceRearm(double seconds, bool routeChange);
    void silenceRearm(Date requestedAt);
    void resumeAfterFailedSwap();
    void retire(StreamPointer old);
    void stopStream(const StreamPointer &stream);

    const QString m_outputURL;
    const SystemCaptureScope m_scope;
    const Environment m_environment;
    std::unique_ptr<SerialQueue> m_sampleQueue;

    // Owned by the sample queue.
    std::unique_ptr<AudioTrackWriter> m_writer;
    bool m_writerBroken = false;
    bool m_sessionStarted = false;
    bool m_writeFailureReported = false;
    std::optional<Date> m_writerSetupFailedAt;
    std::optional<double> m_lastSampleEnd;
    std::optional<Date> m_lastAppendAt;
    std::optional<Date> m_captureStartedAt;
    std::optional<double> m_captureStartHostTime;
    bool m_firstGapPending = false;
    std::optional<double> m_sessionStartTime;
    Date m_lastLevelCheck = Date(-1e12);
    std::atomic<double> m_writtenUntil{0};      // m_lastSampleEnd, readable from other threads
    std::atomic<double> m_endHost{0};           // 0: no end moment yet
    std::atomic<double> m_lastArrival{0};       // monotonic seconds of the last chunk from a stream

    // Guarded by m_stateLock.
    mutable std::mutex m_stateLock;
    std::mutex m_clientLock;
    std::shared_ptr<PulseClient> m_client;
    StreamPointer m_stream;
    bool m_stopping = false;
    bool m_failureReported = false;
    std::shared_ptr<std::stop_source> m_rearmTask;
    int64_t m_rearmLoopsRunning = 0;
    std::optional<Date> m_outageStartedAt;
    double m_outageSeconds = 0;
    int64_t m_streamGeneration = 0;
    std::vector<uint64_t> m_retiredStreams;
    int64_t m_staleReportsDuringSwap = 0;
    Date m_lastSoundAt;
    Date m_streamArmedAt;
    Date m_lastBufferAt;
    float m_quietMaxPeak = 0;
    bool m_writeFailed = false;
    std::optional<Date> m_lastSilenceRearmAt;
    int64_t m_silenceRearmsSinceSound = 0;
    std::optional<Date> m_outputRouteChangedAt;
    std::optional<std::pair<Date, double>> m_pendingSoundReport;
    std::shared_ptr<std::stop_source> m_silenceWatchTask;
    std::optional<double> m_trackStartHost;
    std::optional<QString> m_lastFilterSummary;

    std::unique_ptr<AudioOutputRouteMonitor> m_outputRoute;
};

} // namespace sayloom
