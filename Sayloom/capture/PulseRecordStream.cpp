#include "capture/PulseRecordStream.h"

#include "capture/CaptureClock.h"
#include "foundation/Log.h"

#include <algorithm>
#include <atomic>

namespace sayloom {

uint64_t PulseRecordStream::nextSerial()
{
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

PulseRecordStream::PulseRecordStream(std::shared_ptr<PulseClient> client, QString device, int sampleRate,
                                     int channels, QString streamName, std::shared_ptr<const CaptureClock> clock,
                                     uint32_t monitorSinkInput)
    : m_client(std::move(client)), m_device(std::move(device)), m_sampleRate(sampleRate), m_channels(channels),
      m_name(std::move(streamName)), m_clock(std::move(clock)), m_monitorSinkInput(monitorSinkInput),
      m_serial(PulseRecordStream::nextSerial())
{
}

PulseRecordStream::~PulseRecordStream() { stop(); }

void PulseRecordStream::start(Callbacks callbacks)
{
    PulseClient::Locker lock(*m_client);
    m_callbacks = std::move(callbacks);
    if (pa_context_get_state(m_client->context()) != PA_CONTEXT_READY)
        throw SoundServerError(QStringLiteral("Звуковой сервер недоступен: %1.").arg(m_client->lastError()));
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(m_sampleRate), uint8_t(m_channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    m_stream = pa_stream_new(m_client->context(), m_name.toUtf8().constData(), &spec, &map);
    if (!m_stream)
        throw SoundServerError(QStringLiteral("Не удалось открыть поток звукового сервера: %1.").arg(m_client->lastError()));
    if (m_monitorSinkInput != PA_INVALID_INDEX)
        pa_stream_set_monitor_stream(m_stream, m_monitorSinkInput);
    m_timeline = std::make_unique<StreamTimeline>(m_name, m_sampleRate, m_channels,
                                                  [this](const float *samples, size_t frames, double start) {
                                                      if (m_callbacks.onSamples)
                                                          m_callbacks.onSamples(samples, frames, start);
                                                  });
    pa_stream_set_read_callback(m_stream, &PulseRecordStream::onRead, this);
    pa_stream_set_state_callback(m_stream, &PulseRecordStream::onState, this);
    pa_stream_set_suspended_callback(m_stream, &PulseRecordStream::onSuspended, this);

    // Fragments of 40 ms (25 wake-ups a second); the server keeps up to 2 s for a reader that is
    // late. The time line's loss bound is made of these two.
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(pa_usec_to_bytes(pa_usec_t(StreamTimeline::kBufferSeconds * 1e6), &spec));
    attributes.fragsize = uint32_t(pa_usec_to_bytes(pa_usec_t(StreamTimeline::kFragmentSeconds * 1e6), &spec));
    const QByteArray device = m_device.toUtf8();
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
                                         | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, device.isEmpty() ? nullptr : device.constData(), &attributes, flags) < 0) {
        const QString reason = m_client->lastError();
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_suspended_callback(m_stream, nullptr, nullptr);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
        throw SoundServerError(QStringLiteral("Не удалось начать запись звука: %1.").arg(reason));
    }
    pa_stream_state_t state;
    while ((state = pa_stream_get_state(m_stream)) == PA_STREAM_CREATING)
        pa_threaded_mainloop_wait(m_client->mainloop());
    if (state != PA_STREAM_READY) {
        const QString reason = m_client->lastError();
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_suspended_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
        throw SoundServerError(QStringLiteral("Не удалось начать запись звука: %1.").arg(reason));
    }
    m_index = pa_stream_get_index(m_stream);
    if (const char *name = pa_stream_get_device_name(m_stream))
        m_device = QString::fromUtf8(name);
    m_ready = true;
}

void PulseRecordStream::stop()
{
    PulseClient::Locker lock(*m_client);
    if (!m_stream) {
        m_stopping = true;
        return;
    }
    // Samples held back while the stream settled still belong to the recording.
    if (m_timeline && !m_stopping)
        m_timeline->flush();
    m_stopping = true;
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(m_stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseRecordStream::onRead(pa_stream *stream, size_t, void *self)
{
    auto *me = static_cast<PulseRecordStream *>(self);
    const size_t frameBytes = sizeof(float) * size_t(me->m_channels);
    me->m_burst.clear();
    int64_t marked = 0;
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        const size_t frames = bytes / frameBytes;
        if (data && frames > 0) {
            const auto *samples = static_cast<const float *>(data);
            me->m_burst.insert(me->m_burst.end(), samples, samples + frames * size_t(me->m_channels));
        } else if (!data && frames > 0) {
            // The server marks samples it does not have: they keep their place as silence.
            me->m_burst.insert(me->m_burst.end(), frames * size_t(me->m_channels), 0.0f);
            marked += int64_t(frames);
        }
        pa_stream_drop(stream);
    }
    if (marked > 0) {
        Log::write(u"PulseRecordStream", QStringLiteral("%1: the server marked %2 ms as missing; silence in their place")
                                             .arg(me->m_name)
                                             .arg(marked * 1000 / me->m_sampleRate));
    }
    const size_t frames = me->m_burst.size() / size_t(me->m_channels);
    if (frames == 0 || !me->m_callbacks.onSamples)
        return;
    me->m_timeline->take(me->m_burst.data(), frames, me->m_clock->hostSeconds());
}

void PulseRecordStream::onSuspended(pa_stream *stream, void *self)
{
    auto *me = static_cast<PulseRecordStream *>(self);
    if (me->m_stopping)
        return;
    me->m_timeline->sourceSuspendedOrResumed();
    const bool suspended = pa_stream_is_suspended(stream) > 0;
    Log::write(u"PulseRecordStream", QString(me->m_name + (suspended ? QStringLiteral(": source suspended") : QStringLiteral(": source resumed"))));
}

void PulseRecordStream::onState(pa_stream *stream, void *self)
{
    auto *me = static_cast<PulseRecordStream *>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    me->m_client->signalLoop();
    if (!me->m_ready || me->m_stopping || me->m_endReported)
        return;
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        me->m_endReported = true;
        const QString reason = QString::fromUtf8(pa_strerror(pa_context_errno(me->m_client->context())));
        if (me->m_callbacks.onEnded)
            me->m_callbacks.onEnded(reason);
    }
}

} // namespace sayloom
