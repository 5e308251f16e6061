#pragma once

#include "capture/PulseClient.h"
#include "capture/StreamTimeline.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace sayloom {

class CaptureClock;

// Something that records timed chunks of interleaved 32-bit floats from the sound server.
class RecordSource {
public:
    struct Callbacks {
        std::function<void(const float *interleaved, size_t frames, double hostStartSeconds)> onSamples;
        // The server ended the recording (killed, device gone, connection lost); not called for `stop`.
        std::function<void(const QString &reason)> onEnded;
    };
    virtual ~RecordSource() = default;
    virtual void start(Callbacks callbacks) = 0;
    virtual void stop() = 0;
    virtual uint64_t serial() const = 0;
    virtual uint32_t index() const = 0;
};

// One recording stream of 32-bit float samples from a source (a microphone, or a sink's monitor
// for the system audio), optionally narrowed to one sink input's monitor. The callbacks run on
// the client's loop thread and must only copy. Each chunk carries the host-clock time of its
// first sample, placed by a `StreamTimeline` (sample count from a settled anchor; holes only
// where samples were lost). The stream asks the server for the buffer and fragments that the
// time line's loss bound is made of; a hole the server marks in the data (a read-index jump) is
// delivered as silence in its place.
class PulseRecordStream : public RecordSource {
public:
    PulseRecordStream(std::shared_ptr<PulseClient> client, QString device, int sampleRate, int channels,
                      QString streamName, std::shared_ptr<const CaptureClock> clock,
                      uint32_t monitorSinkInput = PA_INVALID_INDEX);
    ~PulseRecordStream() override;

    PulseRecordStream(const PulseRecordStream &) = delete;
    PulseRecordStream &operator=(const PulseRecordStream &) = delete;

    // Connects and waits until the stream records; throws SoundServerError. Callbacks must be set
    // before.
    void start(Callbacks callbacks) override;
    // Disconnects; no callback runs after it returns. Safe to call twice.
    void stop() override;

    uint32_t index() const override { return m_index; }
    const QString &device() const { return m_device; }
    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    uint64_t serial() const override { return m_serial; }
    // A fresh number from the sequence that tells recordings apart.
    static uint64_t nextSerial();
    const std::shared_ptr<PulseClient> &client() const { return m_client; }

private:
    static void onRead(pa_stream *stream, size_t bytes, void *self);
    static void onState(pa_stream *stream, void *self);
    static void onSuspended(pa_stream *stream, void *self);


    std::shared_ptr<PulseClient> m_client;
    QString m_device;
    int m_sampleRate;
    int m_channels;
    QString m_name;
    std::shared_ptr<const CaptureClock> m_clock;
    uint32_t m_monitorSinkInput;
    pa_stream *m_stream = nullptr;
    Callbacks m_callbacks;
    uint32_t m_index = PA_INVALID_INDEX;
    bool m_ready = false;
    bool m_stopping = false;
    bool m_endReported = false;
    uint64_t m_serial;

    std::unique_ptr<StreamTimeline> m_timeline;   // loop thread only
    std::vector<float> m_burst;     // what one read callback collects
};

} // namespace sayloom
