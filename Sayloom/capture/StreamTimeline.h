#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sayloom {

// Places the samples of one recording stream on the host clock's time line.
//
// Each chunk carries the host-clock time of its first sample, counted by samples from one anchor:
// start = anchor + samples before it / rate. When the reading thread is scheduled late the server
// keeps the samples for it and hands them over later; that is never a hole. The anchor is
// measured, not taken from one arrival: while the stream settles (its first `kSettleSeconds` of
// arrivals) its samples are held back, and the anchor is the earliest capture time that every
// arrival of the window allows (arrival time minus the samples counted until then), so a late
// wake-up or a backlog handed over at once does not move it.
//
// The time line moves forward (a hole the writer fills with silence) only when samples were
// really lost, and only by what was lost:
// - the source was suspended and resumed (the server's suspend event);
// - the sample clock fell behind the host clock by more than the server can keep for the stream:
//   the stream asks for a buffer of `kBufferSeconds` and fragments of `kFragmentSeconds`, so a
//   sample still on its way is at most `kLossBoundSeconds` (the two together) old; anything older
//   was dropped.
// Then the stream settles again and the time line moves on by the lag that the whole window
// shows, if that exceeds one fragment (less is the granularity of delivery, not loss). After a
// reader that slept too long, the server hands over the buffer it kept (the oldest samples, in
// quick succession) before the new ones: those keep their place before the hole.
// A killed stream is re-armed by its owner with a new stream and so a new time line.
class StreamTimeline {
public:
    static constexpr double kFragmentSeconds = 0.04;
    static constexpr double kBufferSeconds = 2.0;
    static constexpr double kLossBoundSeconds = kBufferSeconds + kFragmentSeconds;
    static constexpr double kSettleSeconds = 0.3;

    using Deliver = std::function<void(const float *interleaved, size_t frames, double hostStartSeconds)>;

    StreamTimeline(QString name, int sampleRate, int channels, Deliver deliver);

    // A burst of samples that arrived at `arrivalHostSeconds`.
    void take(const float *interleaved, size_t frames, double arrivalHostSeconds);
    // The source was suspended or resumed: what is held goes out, and the next samples settle anew.
    void sourceSuspendedOrResumed();
    // The stream ends: what is held goes out.
    void flush();

    bool isAnchored() const { return m_anchored; }
    double anchor() const { return m_anchor; }
    double lostSeconds() const { return m_lostSeconds; }

private:
    enum class Cause { start, suspension, lag };
    struct Burst {
        size_t frames;
        double arrival;
    };

    void beginSettling(double arrival, Cause cause);
    void finishSettling();
    void deliverHeld(size_t fromFrame, size_t frames, double start);

    const QString m_name;
    const int m_sampleRate;
    const int m_channels;
    const Deliver m_deliver;

    bool m_anchored = false;        // the anchor is known
    double m_anchor = 0;            // host time of sample 0
    int64_t m_counted = 0;          // samples received since sample 0
    bool m_settling = false;
    Cause m_cause = Cause::start;
    bool m_resettleAtNextBurst = false;
    double m_settleUntil = 0;       // host time the window closes
    int64_t m_heldFrom = 0;         // sample number of m_held's first sample
    std::vector<float> m_held;      // samples held back while settling
    std::vector<Burst> m_heldBursts;
    double m_lostSeconds = 0;
};

} // namespace sayloom
