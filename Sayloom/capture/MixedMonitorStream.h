#pragma once

#include "capture/PulseRecordStream.h"

#include <memory>
#include <vector>

namespace sayloom {

// Records the monitors of several playback streams (the applications a capture takes, or all but
// those it leaves out) and mixes them by time into one stream of 48 kHz stereo chunks. A chunk is
// handed on once every stream had 150 ms past its settling to deliver its part; a stream without
// data adds silence.
// All member streams share one connection, so their callbacks run one at a time on its loop thread.
class MixedMonitorStream : public RecordSource {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr double kMixDelaySeconds = StreamTimeline::kSettleSeconds + 0.15;

    MixedMonitorStream(std::shared_ptr<PulseClient> client, std::vector<uint32_t> sinkInputs,
                       std::shared_ptr<const CaptureClock> clock);
    ~MixedMonitorStream() override;

    // Starts every member; throws SoundServerError when none starts.
    void start(Callbacks callbacks) override;
    void stop() override;
    uint64_t serial() const override { return m_serial; }
    uint32_t index() const override;
    size_t memberCount() const { return m_members.size(); }

private:
    void add(const float *samples, size_t frames, double hostStart);
    void flush(bool everything);
    void memberEnded(size_t member, const QString &reason);

    std::shared_ptr<PulseClient> m_client;
    std::vector<uint32_t> m_sinkInputs;
    std::shared_ptr<const CaptureClock> m_clock;
    std::vector<std::unique_ptr<PulseRecordStream>> m_members;
    std::vector<bool> m_live;
    Callbacks m_callbacks;
    uint64_t m_serial;
    bool m_started = false;
    bool m_stopped = false;
    int64_t m_flushedUntil = -1;   // sample position (host seconds x rate) of m_mix's start
    std::vector<float> m_mix;
};

} // namespace sayloom
