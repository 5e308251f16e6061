#pragma once

#include "audio/LiveAudioSink.h"
#include "live/LiveCueBuffer.h"

#include <QMutex>

#include <memory>
#include <optional>

namespace sayloom {

// The live-audio sink of one recording, given to the recorder for the whole recording whether or
// not a live session runs. It remembers the time origin, forwards audio to the session's intake
// while one is attached (and drops it otherwise) and owns the recording's cue buffer. Its lock
// may be held while the attached sink takes its own, never the reverse.
class LiveSinkSlot : public LiveAudioSink {
public:
    LiveSinkSlot();

    void setTimeOrigin(double hostSeconds) override;
    void appendSystemAudio(const AudioSamples &samples, double offsetSeconds) override;
    void appendMicAudio(const AudioSamples &samples, std::optional<double> hostSeconds) override;

    // Makes `sink` the receiver; an origin already known reaches it at once.
    void attach(std::shared_ptr<LiveAudioSink> sink);
    // Detaches `sink` only when it is the one attached.
    void detach(const LiveAudioSink *sink);

    std::optional<double> timeOrigin() const;
    LiveCueBuffer &cues() const { return *m_cues; }
    std::shared_ptr<LiveCueBuffer> sharedCues() const { return m_cues; }

private:
    std::shared_ptr<LiveAudioSink> currentSink() const;

    const std::shared_ptr<LiveCueBuffer> m_cues;
    mutable QMutex m_lock;
    std::optional<double> m_t0;
    std::shared_ptr<LiveAudioSink> m_sink;
};

} // namespace sayloom
