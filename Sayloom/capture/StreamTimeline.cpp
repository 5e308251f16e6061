#include "capture/StreamTimeline.h"

#include "foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sayloom {

namespace {
void console(const QString &message) { Log::write(u"PulseRecordStream", message); }
} // namespace

StreamTimeline::StreamTimeline(QString name, int sampleRate, int channels, Deliver deliver)
    : m_name(std::move(name)), m_sampleRate(sampleRate), m_channels(channels), m_deliver(std::move(deliver))
{
}

void StreamTimeline::take(const float *interleaved, size_t frames, double arrival)
{
    if (frames == 0)
        return;
    const double rate = m_sampleRate;
    const int64_t first = m_counted;
    m_counted += int64_t(frames);
    if (!m_anchored && !m_settling) {
        beginSettling(arrival, Cause::start);
    } else if (!m_settling && m_resettleAtNextBurst) {
        beginSettling(arrival, Cause::suspension);
    } else if (!m_settling) {
        // How far the sample clock trails the host clock at the end of this burst.
        const double lag = arrival - (m_anchor + double(m_counted) / rate);
        if (lag > kLossBoundSeconds) {
            console(QStringLiteral("%1: samples trail the clock by %2 s, more than the server keeps").arg(m_name).arg(lag, 0, 'f', 2));
            beginSettling(arrival, Cause::lag);
        }
    }
    m_resettleAtNextBurst = false;
    if (!m_settling) {
        if (m_deliver)
            m_deliver(interleaved, frames, m_anchor + double(first) / rate);
        return;
    }
    if (m_held.empty())
        m_heldFrom = first;
    m_held.insert(m_held.end(), interleaved, interleaved + frames * size_t(m_channels));
    m_heldBursts.push_back({frames, arrival});
    if (arrival >= m_settleUntil)
        finishSettling();
}

void StreamTimeline::sourceSuspendedOrResumed()
{
    // A suspended source delivers nothing until it resumes: what was held goes out now, and the
    // next samples settle anew, so that the pause becomes a hole of its real length.
    if (m_settling)
        finishSettling();
    if (m_anchored)
        m_resettleAtNextBurst = true;
}

void StreamTimeline::flush()
{
    if (m_settling)
        finishSettling();
}

void StreamTimeline::beginSettling(double arrival, Cause cause)
{
    m_settling = true;
    m_cause = cause;
    m_settleUntil = arrival + kSettleSeconds;
    m_held.clear();
    m_heldBursts.clear();
}

// Ends the settling window: the first one sets the anchor; a later one moves the time line on by
// the samples that were lost, if the whole window shows them missing.
void StreamTimeline::finishSettling()
{
    m_settling = false;
    const double rate = m_sampleRate;
    // After a reader that slept past the server's buffer, the server hands over what it kept (at
    // most its buffer and the fragment on its way, the oldest samples) in quick succession, each burst sooner after the one
    // before than half its own length: those come before the loss.
    size_t kept = 0;
    size_t keptFrames = 0;
    if (m_cause == Cause::lag) {
        const auto buffer = size_t(std::llround(kLossBoundSeconds * rate));
        while (kept < m_heldBursts.size()) {
            const size_t probe = kept == 0 ? 1 : kept;   // the first burst is judged by the one after it
            if (probe >= m_heldBursts.size() || keptFrames + m_heldBursts[kept].frames > buffer)
                break;
            const double pace = m_heldBursts[probe].arrival - m_heldBursts[probe - 1].arrival;
            if (pace >= double(m_heldBursts[probe].frames) / rate / 2)
                break;
            keptFrames += m_heldBursts[kept].frames;
            ++kept;
        }
    }
    // The earliest anchor the arrivals of the samples after the loss allow.
    double estimate = std::numeric_limits<double>::infinity();
    int64_t counted = m_heldFrom;
    for (size_t i = 0; i < m_heldBursts.size(); ++i) {
        counted += int64_t(m_heldBursts[i].frames);
        if (i >= kept || kept == m_heldBursts.size())
            estimate = std::min(estimate, m_heldBursts[i].arrival - double(counted) / rate);
    }
    if (keptFrames > 0)
        deliverHeld(0, keptFrames, m_anchor + double(m_heldFrom) / rate);
    if (!m_anchored) {
        m_anchored = true;
        m_anchor = estimate;
    } else if (estimate > m_anchor + kFragmentSeconds) {
        const double lost = estimate - m_anchor;
        console(QStringLiteral("%1: %2 s lost").arg(m_name).arg(lost, 0, 'f', 3));
        m_lostSeconds += lost;
        m_anchor = estimate;
    }
    const size_t heldFrames = m_held.size() / size_t(m_channels);
    if (heldFrames > keptFrames)
        deliverHeld(keptFrames, heldFrames - keptFrames, m_anchor + double(m_heldFrom + int64_t(keptFrames)) / rate);
    m_held.clear();
    m_heldBursts.clear();
}

void StreamTimeline::deliverHeld(size_t fromFrame, size_t frames, double start)
{
    if (m_deliver)
        m_deliver(m_held.data() + fromFrame * size_t(m_channels), frames, start);
}

} // namespace sayloom
