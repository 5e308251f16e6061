#include "live/LiveSinkSlot.h"

#include <QMutexLocker>

namespace sayloom {

LiveSinkSlot::LiveSinkSlot() : m_cues(std::make_shared<LiveCueBuffer>()) {}

void LiveSinkSlot::setTimeOrigin(double hostSeconds)
{
    QMutexLocker locker(&m_lock);
    if (m_t0)
        return;
    m_t0 = hostSeconds;
    if (m_sink)
        m_sink->setTimeOrigin(hostSeconds);
}

std::shared_ptr<LiveAudioSink> LiveSinkSlot::currentSink() const
{
    QMutexLocker locker(&m_lock);
    return m_sink;
}

void LiveSinkSlot::appendSystemAudio(const AudioSamples &samples, double offsetSeconds)
{
    if (const std::shared_ptr<LiveAudioSink> sink = currentSink())
        sink->appendSystemAudio(samples, offsetSeconds);
}

void LiveSinkSlot::appendMicAudio(const AudioSamples &samples, std::optional<double> hostSeconds)
{
    if (const std::shared_ptr<LiveAudioSink> sink = currentSink())
        sink->appendMicAudio(samples, hostSeconds);
}

void LiveSinkSlot::attach(std::shared_ptr<LiveAudioSink> sink)
{
    QMutexLocker locker(&m_lock);
    m_sink = std::move(sink);
    if (m_sink && m_t0)
        m_sink->setTimeOrigin(*m_t0);
}

void LiveSinkSlot::detach(const LiveAudioSink *sink)
{
    QMutexLocker locker(&m_lock);
    if (m_sink.get() == sink)
        m_sink.reset();
}

std::optional<double> LiveSinkSlot::timeOrigin() const
{
    QMutexLocker locker(&m_lock);
    return m_t0;
}

} // namespace sayloom
