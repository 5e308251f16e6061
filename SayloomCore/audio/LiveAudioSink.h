#pragma once

#include <cstdint>
#include <optional>

namespace sayloom {

// A stretch of samples as the capture hands it on: interleaved 32-bit floats.
struct AudioSamples {
    const float *interleaved = nullptr;
    int64_t frames = 0;
    int channels = 0;
    int sampleRate = 0;
    double seconds() const { return sampleRate > 0 ? double(frames) / sampleRate : 0; }
};

// Receives both tracks' samples for the live transcript while a recording runs. The calls come
// from the capture's writer threads; an implementation copies what it needs and returns quickly.
// Host-clock times are `CaptureClock`'s monotonic seconds.
class LiveAudioSink {
public:
    virtual ~LiveAudioSink() = default;
    // Host-clock seconds at which the system track begins; only the first call counts.
    virtual void setTimeOrigin(double hostSeconds) = 0;
    // Samples written to the system track, at their offset in seconds from the track start.
    virtual void appendSystemAudio(const AudioSamples &samples, double offsetSeconds) = 0;
    // Samples written to the microphone track with their host-clock time; none when the stream
    // gave no time.
    virtual void appendMicAudio(const AudioSamples &samples, std::optional<double> hostSeconds) = 0;
};

} // namespace sayloom
