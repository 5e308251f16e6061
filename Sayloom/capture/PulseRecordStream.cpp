#include "capture/PulseRecordStream.h"

#include "capture/CaptureClock.h"

#include <algorithm>
#include <cmath>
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
    pa_stream_set_read_callback(m_stream, &PulseRecordStream::onRead, this);
    pa_stream_set_state_callback(m_stream, &PulseRecordStream::onState, this);

    // Fragments of 40 ms keep the time of each chunk close to when it was captured at 25 wake-ups
    // a second.
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(pa_usec_to_bytes(40 * 1000, &spec));
    const QByteArray device = m_device.toUtf8();
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
                                         | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, device.isEmpty() ? nullptr : device.constData(), &attributes, flags) < 0) {
        const QString reason = m_client->lastError();
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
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
    m_stopping = true;
    if (!m_stream)
        return;
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseRecordStream::onRead(pa_stream *stream, size_t, void *self)
{
    auto *me = static_cast<PulseRecordStream *>(self);
    const size_t frameBytes = sizeof(float) * size_t(me->m_channels);
    // Everything readable now is one burst that ends at this moment; a backlog the server hands
    // over at once (at the start, after a stall) is thereby placed in the past where it belongs.
    me->m_burst.clear();
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        const size_t frames = bytes / frameBytes;
        if (data && frames > 0) {
            const auto *samples = static_cast<const float *>(data);
            me->m_burst.insert(me->m_burst.end(), samples, samples + frames * size_t(me->m_channels));
        }
        // A hole in the stream (no data) is skipped: the writer fills holes by time.
        pa_stream_drop(stream);
    }
    const size_t frames = me->m_burst.size() / size_t(me->m_channels);
    if (frames == 0 || !me->m_callbacks.onSamples)
        return;
    // The burst's last sample is taken as captured just before it arrived. The server's latency
    // figure is not used: for a sink's monitor it counts the sink's playback buffer, which the
    // monitor does not wait for, and it swings while the sink renegotiates its latency.
    const double measured = me->m_clock->hostSeconds() - double(frames) / me->m_sampleRate;
    double start = me->m_origin + double(me->m_counted) / me->m_sampleRate;
    if (!me->m_anchored || std::abs(measured - start) > kReanchorSeconds) {
        me->m_anchored = true;
        me->m_origin = measured;
        me->m_counted = 0;
        start = measured;
    }
    me->m_counted += int64_t(frames);
    me->m_callbacks.onSamples(me->m_burst.data(), frames, start);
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
