#include "live/LiveAudioIntake.h"

#include <QMutexLocker>

#include <cmath>

namespace sayloom {

QString LiveAudioIntake::rawValue(Track track)
{
    return track == Track::system ? QStringLiteral("system") : QStringLiteral("mic");
}

std::optional<LiveAudioIntake::Track> LiveAudioIntake::trackFromRawValue(const QString &text)
{
    if (text == QLatin1String("system"))
        return Track::system;
    if (text == QLatin1String("mic"))
        return Track::mic;
    return std::nullopt;
}

std::vector<float> LiveAudioIntake::monoSamples(const AudioSamples &samples)
{
    if (!samples.interleaved || samples.frames <= 0 || samples.channels <= 0)
        return {};
    const auto frames = static_cast<size_t>(samples.frames);
    const auto channels = static_cast<size_t>(samples.channels);
    std::vector<float> mono(frames);
    if (channels == 1) {
        std::copy(samples.interleaved, samples.interleaved + frames, mono.begin());
        return mono;
    }
    const float scale = 1.0f / static_cast<float>(channels);
    for (size_t f = 0; f < frames; ++f) {
        const float *frame = samples.interleaved + f * channels;
        float sum = 0;
        for (size_t c = 0; c < channels; ++c)
            sum += frame[c];
        mono[f] = sum * scale;
    }
    return mono;
}

void LiveAudioIntake::setTimeOrigin(double hostSeconds)
{
    QMutexLocker locker(&m_lock);
    if (m_t0)
        return;
    m_t0 = hostSeconds;
    std::vector<EarlyMic> early = std::move(m_earlyMic);
    m_earlyMic.clear();
    // Queued before the lock is released, so that a microphone chunk arriving meanwhile can never
    // go before them.
    for (EarlyMic &entry : early) {
        if (entry.host >= hostSeconds)
            enqueueLocked(std::move(entry.chunk.samples), Track::mic, entry.chunk.sampleRate, entry.host - hostSeconds);
    }
}

void LiveAudioIntake::appendSystemAudio(const AudioSamples &samples, double offsetSeconds)
{
    {
        QMutexLocker locker(&m_lock);
        if (m_closed)
            return;
    }
    if (!std::isfinite(offsetSeconds) || samples.sampleRate <= 0)
        return;
    std::vector<float> mono = monoSamples(samples);
    if (mono.empty())
        return;
    enqueue(std::move(mono), Track::system, samples.sampleRate, std::max(offsetSeconds, 0.0));
}

void LiveAudioIntake::appendMicAudio(const AudioSamples &samples, std::optional<double> hostSeconds)
{
    if (!hostSeconds)
        return;
    {
        QMutexLocker locker(&m_lock);
        if (m_closed)
            return;
    }
    if (samples.sampleRate <= 0)
        return;
    std::vector<float> mono = monoSamples(samples);
    if (mono.empty())
        return;
    const double rate = samples.sampleRate;

    QMutexLocker locker(&m_lock);
    if (!m_t0) {
        m_earlyMic.push_back({Chunk{std::move(mono), rate, 0}, *hostSeconds});
        double waiting = 0;
        for (const EarlyMic &entry : m_earlyMic)
            waiting += entry.chunk.duration();
        while (waiting > queueCapSeconds && !m_earlyMic.empty()) {
            waiting -= m_earlyMic.front().chunk.duration();
            m_earlyMic.erase(m_earlyMic.begin());
        }
        return;
    }
    const double t0 = *m_t0;
    locker.unlock();
    if (*hostSeconds >= t0)
        enqueue(std::move(mono), Track::mic, rate, *hostSeconds - t0);
}

void LiveAudioIntake::enqueue(std::vector<float> samples, Track track, double rate, double time)
{
    QMutexLocker locker(&m_lock);
    enqueueLocked(std::move(samples), track, rate, time);
}

void LiveAudioIntake::enqueueLocked(std::vector<float> samples, Track track, double rate, double time)
{
    if (m_closed)
        return;
    std::vector<Chunk> &queue = track == Track::system ? m_system : m_mic;
    double &seconds = track == Track::system ? m_systemSeconds : m_micSeconds;
    queue.push_back(Chunk{std::move(samples), rate, time});
    seconds += queue.back().duration();
    size_t removed = 0;
    while (seconds > queueCapSeconds && removed < queue.size()) {
        const double duration = queue[removed].duration();
        seconds -= duration;
        m_dropped += duration;
        ++removed;
    }
    if (removed > 0)
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(removed));
    if (queue.empty())
        seconds = 0;
}

LiveAudioIntake::Queues LiveAudioIntake::take()
{
    QMutexLocker locker(&m_lock);
    Queues queues{std::move(m_system), std::move(m_mic)};
    m_system.clear();
    m_mic.clear();
    m_systemSeconds = 0;
    m_micSeconds = 0;
    return queues;
}

void LiveAudioIntake::close()
{
    QMutexLocker locker(&m_lock);
    m_closed = true;
    m_system.clear();
    m_mic.clear();
    m_earlyMic.clear();
    m_systemSeconds = 0;
    m_micSeconds = 0;
}

std::optional<double> LiveAudioIntake::timeOrigin() const
{
    QMutexLocker locker(&m_lock);
    return m_t0;
}

double LiveAudioIntake::dropped() const
{
    QMutexLocker locker(&m_lock);
    return m_dropped;
}

} // namespace sayloom
