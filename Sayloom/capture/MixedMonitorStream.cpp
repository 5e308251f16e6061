#include "capture/MixedMonitorStream.h"

#include "capture/CaptureClock.h"
#include "foundation/Log.h"

#include <algorithm>
#include <cmath>

namespace sayloom {

MixedMonitorStream::MixedMonitorStream(std::shared_ptr<PulseClient> client, std::vector<uint32_t> sinkInputs,
                                       std::shared_ptr<const CaptureClock> clock)
    : m_client(std::move(client)), m_sinkInputs(std::move(sinkInputs)), m_clock(std::move(clock)),
      m_serial(PulseRecordStream::nextSerial())
{
}

MixedMonitorStream::~MixedMonitorStream() { stop(); }

uint32_t MixedMonitorStream::index() const
{
    for (const auto &member : m_members)
        if (member->index() != PA_INVALID_INDEX)
            return member->index();
    return PA_INVALID_INDEX;
}

void MixedMonitorStream::start(Callbacks callbacks)
{
    m_callbacks = std::move(callbacks);
    QString lastError;
    for (uint32_t sinkInput : m_sinkInputs) {
        auto member = std::make_unique<PulseRecordStream>(m_client, QString(), kSampleRate, kChannels,
                                                          QStringLiteral("Sayloom: звук приложения"), m_clock, sinkInput);
        const size_t position = m_members.size();
        PulseRecordStream::Callbacks memberCallbacks;
        memberCallbacks.onSamples = [this](const float *samples, size_t frames, double hostStart) { add(samples, frames, hostStart); };
        memberCallbacks.onEnded = [this, position](const QString &reason) { memberEnded(position, reason); };
        try {
            member->start(std::move(memberCallbacks));
            m_members.push_back(std::move(member));
            m_live.push_back(true);
        } catch (const SoundServerError &error) {
            lastError = error.message();
        }
    }
    if (m_members.empty())
        throw SoundServerError(lastError.isEmpty() ? QStringLiteral("Не удалось начать запись звука приложений.") : lastError);
    m_started = true;
}

void MixedMonitorStream::stop()
{
    {
        PulseClient::Locker lock(*m_client);
        m_stopped = true;
    }
    for (auto &member : m_members)
        member->stop();
}

// On the loop thread: sums the chunk into the mix at its time, then hands on what is old enough.
void MixedMonitorStream::add(const float *samples, size_t frames, double hostStart)
{
    if (m_stopped)
        return;
    int64_t position = std::llround(hostStart * kSampleRate);
    if (m_flushedUntil < 0)
        m_flushedUntil = position;
    if (position < m_flushedUntil) {   // late: its start was handed on already
        const int64_t late = m_flushedUntil - position;
        if (late >= int64_t(frames))
            return;
        samples += late * kChannels;
        frames -= size_t(late);
        position = m_flushedUntil;
    }
    const size_t offset = size_t(position - m_flushedUntil) * kChannels;
    if (m_mix.size() < offset + frames * kChannels)
        m_mix.resize(offset + frames * kChannels, 0.0f);
    for (size_t i = 0; i < frames * kChannels; ++i)
        m_mix[offset + i] += samples[i];
    flush(false);
}

void MixedMonitorStream::flush(bool everything)
{
    const int64_t limit = everything ? m_flushedUntil + int64_t(m_mix.size() / kChannels)
                                     : std::llround((m_clock->hostSeconds() - kMixDelaySeconds) * kSampleRate);
    const int64_t available = int64_t(m_mix.size() / kChannels);
    const int64_t frames = std::min(limit - m_flushedUntil, available);
    if (frames <= 0 || !m_callbacks.onSamples)
        return;
    m_callbacks.onSamples(m_mix.data(), size_t(frames), double(m_flushedUntil) / kSampleRate);
    m_mix.erase(m_mix.begin(), m_mix.begin() + std::ptrdiff_t(frames * kChannels));
    m_flushedUntil += frames;
}

void MixedMonitorStream::memberEnded(size_t member, const QString &reason)
{
    if (member < m_live.size())
        m_live[member] = false;
    Log::write(u"SystemAudioCapturer", QString(QStringLiteral("an application stream ended: ") + reason));
    if (std::none_of(m_live.begin(), m_live.end(), [](bool live) { return live; })) {
        flush(true);
        if (m_callbacks.onEnded && !m_stopped)
            m_callbacks.onEnded(reason);
    }
}

} // namespace sayloom
