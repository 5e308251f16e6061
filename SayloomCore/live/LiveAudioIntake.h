#pragma once

#include "audio/LiveAudioSink.h"

#include <QMutex>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace sayloom {

// The live session's audio intake: each captured buffer is mixed down to mono (the average of its
// channels), placed on the recording's time axis (seconds since the time origin, the host-clock
// time of the first system-audio sample) and queued per track, at most 30 seconds per track.
// Microphone audio that arrives before the origin is known waits (also at most 30 seconds) and is
// queued once the origin arrives. The sink calls come from the capture threads and only copy;
// the pipeline takes the queues at each of its steps. One lock guards everything.
class LiveAudioIntake : public LiveAudioSink {
public:
    // Wherever both tracks are handled in turn, `system` comes first.
    enum class Track { system, mic };

    struct Chunk {
        std::vector<float> samples;   // mono, at `sampleRate`
        double sampleRate = 0;
        double time = 0;              // seconds from the time origin to the first sample
        double duration() const { return sampleRate > 0 ? double(samples.size()) / sampleRate : 0; }
    };

    struct Queues {
        std::vector<Chunk> system;
        std::vector<Chunk> mic;
    };

    static constexpr double queueCapSeconds = 30.0;

    // "system" or "mic", and back.
    static QString rawValue(Track track);
    static std::optional<Track> trackFromRawValue(const QString &text);

    void setTimeOrigin(double hostSeconds) override;
    void appendSystemAudio(const AudioSamples &samples, double offsetSeconds) override;
    void appendMicAudio(const AudioSamples &samples, std::optional<double> hostSeconds) override;

    // Everything queued, oldest first; the queues are emptied.
    Queues take();
    // Stops the intake for good: queues emptied, later appends ignored.
    void close();

    std::optional<double> timeOrigin() const;
    // Seconds of audio the track caps discarded over the intake's life.
    double dropped() const;

    // The mono mix of interleaved samples: each frame's channel values averaged.
    static std::vector<float> monoSamples(const AudioSamples &samples);

private:
    struct EarlyMic {
        Chunk chunk;
        double host = 0;
    };

    void enqueueLocked(std::vector<float> samples, Track track, double rate, double time);
    void enqueue(std::vector<float> samples, Track track, double rate, double time);

    mutable QMutex m_lock;
    std::optional<double> m_t0;
    bool m_closed = false;
    std::vector<EarlyMic> m_earlyMic;
    std::vector<Chunk> m_system;
    std::vector<Chunk> m_mic;
    double m_systemSeconds = 0;
    double m_micSeconds = 0;
    double m_dropped = 0;
};

} // namespace sayloom
