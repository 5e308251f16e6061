#pragma once

#include "capture/PulseClient.h"

#include <QString>

#include <atomic>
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
// the client's loop thread and must only copy.
//
// Each chunk carries the host-clock time of its first sample, counted by samples from one anchor:
// start = anchor + samples before it / rate. When this thread is scheduled late the server keeps
// the samples for it and hands them over later; that is never a hole. The anchor is measured, not
// taken from one arrival: while a stream settles (its first `kSettleSeconds` of arrivals) its
// samples are held back, and the anchor is the earliest capture time that every arrival of the
// window allows (arrival time minus the samples counted until then), so one late wake-up does not
// move it.
//
// The time line moves forward (a hole the writer fills with silence) only when samples were
// really lost, and only by what was lost:
// - the source was suspended and resumed (the server's suspend event);
// - the sample clock fell behind the host clock by more than the server can keep for this
//   stream: the stream asks for a buffer of `kBufferSeconds` and fragments of
//   `kFragmentSeconds`, so a sample still on its way is at most `kLossBoundSeconds` (the two
//   together) old; anything older was dropped.
// Then the stream settles again and the time line moves on by the lag that the whole window
// shows. A hole the server marks in the data (a read-index jump) is delivered as silence in
// place. A killed stream is the owner's to re-arm with a new stream and a new anchor.
class PulseRecordStream : public RecordSource {
public:
    static constexpr double kFragmentSeconds = 0.04;
    static constexpr double kBufferSeconds = 2.0;
    static constexpr double kLossBoundSeconds = kBufferSeconds + kFragmentSeconds;
    static constexpr double kSettleSeconds = 0.3;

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

    void takeBurst(size_t frames, double arrival);
    void beginSettling(double arrival);
    void finishSettling();
    void deliver(const float *samples, size_t frames, double start);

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

    // The time line (loop thread only).
    bool m_anchored = false;        // the anchor is known
    double m_anchor = 0;            // host time of sample 0
    int64_t m_counted = 0;          // samples received since sample 0
    bool m_settling = false;
    bool m_resettleAtNextBurst = false;
    double m_settleUntil = 0;       // host time the window closes
    double m_settleEstimate = 0;    // the earliest anchor the window's arrivals allow
    int64_t m_heldFrom = 0;         // sample number of m_held's first sample
    std::vector<float> m_held;      // samples held back while settling
    int64_t m_markedHoleFrames = 0; // silence the server marked in the data
    std::vector<float> m_burst;     // what one read callback collects
};

} // namespace sayloom
