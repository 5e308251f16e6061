#include "capture/AudioPlaybackController.h"

#include "capture/PulseClient.h"
#include "foundation/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

namespace sayloom {

void Playhead::setTime(double time)
{
    if (time == m_time)
        return;
    m_time = time;
    Q_EMIT timeChanged(time);
}

namespace {
constexpr int kRate = 48000;
constexpr int kChannels = 2;
} // namespace

// One track file decoded on demand to 48 kHz stereo floats.
class TrackDecoder {
public:
    explicit TrackDecoder(const QString &path) : m_path(path)
    {
        if (avformat_open_input(&m_format, path.toLocal8Bit().constData(), nullptr, nullptr) < 0) {
            m_format = nullptr;
            return;
        }
        if (avformat_find_stream_info(m_format, nullptr) < 0)
            return;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (m_stream < 0)
            return;
        const AVCodec *decoder = avcodec_find_decoder(m_format->streams[m_stream]->codecpar->codec_id);
        m_codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar);
        if (!decoder || avcodec_open2(m_codec, decoder, nullptr) < 0)
            return;
        AVChannelLayout stereo;
        av_channel_layout_default(&stereo, kChannels);
        if (swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_FLT, kRate, &m_codec->ch_layout, m_codec->sample_fmt,
                                m_codec->sample_rate, 0, nullptr) < 0 || swr_init(m_resampler) < 0)
            return;
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        m_duration = measureDuration();
        seek(0);
        m_ok = m_duration > 0;
    }
    ~TrackDecoder()
    {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        swr_free(&m_resampler);
        avcodec_free_context(&m_codec);
        if (m_format)
            avformat_close_input(&m_format);
    }
    bool ok() const { return m_ok; }
    double duration() const { return m_duration; }
    const QString &path() const { return m_path; }
    bool ended() const { return m_ended && m_pending.empty(); }
    double position() const { return double(m_position) / kRate; }

    // Fills `frames` stereo frames; silence after the end.
    void read(float *out, int frames)
    {
        int filled = 0;
        while (filled < frames) {
            if (m_pending.empty() && !decodeMore())
                break;
            const int take = std::min<int>(frames - filled, int(m_pending.size() / kChannels));
            std::copy_n(m_pending.begin(), take * kChannels, out + filled * kChannels);
            m_pending.erase(m_pending.begin(), m_pending.begin() + take * kChannels);
            filled += take;
        }
        std::fill(out + filled * kChannels, out + frames * kChannels, 0.0f);
        m_position += filled;
    }

    void seek(double seconds)
    {
        seconds = std::clamp(seconds, 0.0, m_duration);
        av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(m_codec);
        swr_init(m_resampler);
        m_pending.clear();
        m_ended = false;
        m_position = 0;
        // Decode forward from the start to the wanted sample: exact, and cheap for AAC.
        int64_t skip = int64_t(std::llround(seconds * kRate));
        while (skip > 0) {
            if (m_pending.empty() && !decodeMore())
                break;
            const int64_t take = std::min<int64_t>(skip, int64_t(m_pending.size() / kChannels));
            m_pending.erase(m_pending.begin(), m_pending.begin() + take * kChannels);
            skip -= take;
            m_position += take;
        }
    }

private:
    double measureDuration()
    {
        // Counting decoded samples is the only exact length for a fragmented file.
        int64_t samples = 0;
        while (decodeMore()) {
            samples += int64_t(m_pending.size() / kChannels);
            m_pending.clear();
        }
        return double(samples) / kRate;
    }

    bool decodeMore()
    {
        while (!m_ended) {
            if (avcodec_receive_frame(m_codec, m_frame) == 0) {
                const int capacity = int(swr_get_out_samples(m_resampler, m_frame->nb_samples)) + 64;
                std::vector<float> out(size_t(capacity) * kChannels);
                uint8_t *planes[1] = {reinterpret_cast<uint8_t *>(out.data())};
                const int got = swr_convert(m_resampler, planes, capacity, const_cast<const uint8_t **>(m_frame->extended_data),
                                            m_frame->nb_samples);
                if (got > 0) {
                    m_pending.insert(m_pending.end(), out.begin(), out.begin() + got * kChannels);
                    return true;
                }
                continue;
            }
            const int read = av_read_frame(m_format, m_packet);
            if (read < 0) {
                if (!m_flushed) {
                    m_flushed = true;
                    avcodec_send_packet(m_codec, nullptr);
                    continue;
                }
                m_ended = true;
                return false;
            }
            if (m_packet->stream_index == m_stream)
                avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
        }
        return false;
    }

    QString m_path;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    SwrContext *m_resampler = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    int m_stream = -1;
    bool m_ok = false;
    bool m_ended = false;
    bool m_flushed = false;
    double m_duration = 0;
    int64_t m_position = 0;
    std::vector<float> m_pending;
};

// The opened tracks of one load, mixed into one playback stream of the sound server, so that all
// tracks start together and stay on one timeline.
class PlaybackEngine {
public:
    struct Track {
        std::unique_ptr<TrackDecoder> decoder;
        float volume = 1;
        float target = 1;
        float step = 0;   // volume change per frame while fading
    };

    std::vector<Track> tracks;
    int micTrack = -1;
    int lead = -1;

    ~PlaybackEngine() { close(); }

    double duration() const { return lead >= 0 ? tracks[size_t(lead)].decoder->duration() : 0; }

    bool open()
    {
        try {
            m_client = std::make_shared<PulseClient>(QStringLiteral("Sayloom player"));
        } catch (const std::exception &error) {
            Log::write(u"AudioPlaybackController", QString::fromUtf8(error.what()));
            return false;
        }
        PulseClient::Locker lock(*m_client);
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
        m_stream = pa_stream_new(m_client->context(), "Sayloom: встреча", &spec, nullptr);
        if (!m_stream)
            return false;
        pa_stream_set_write_callback(m_stream, &PlaybackEngine::onWrite, this);
        pa_stream_set_state_callback(m_stream, [](pa_stream *, void *client) { static_cast<PulseClient *>(client)->signalLoop(); },
                                     m_client.get());
        pa_buffer_attr attributes{};
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(pa_usec_to_bytes(100 * 1000, &spec));
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING
                                             | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(m_stream, nullptr, &attributes, flags, nullptr, nullptr) < 0)
            return false;
        pa_stream_state_t state;
        while ((state = pa_stream_get_state(m_stream)) == PA_STREAM_CREATING)
            pa_threaded_mainloop_wait(m_client->mainloop());
        return state == PA_STREAM_READY;
    }

    void close()
    {
        if (!m_client)
            return;
        PulseClient::Locker lock(*m_client);
        if (m_stream) {
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
    }

    void setCorked(bool corked)
    {
        if (!m_client || !m_stream)
            return;
        PulseClient::Locker lock(*m_client);
        if (pa_operation *operation = pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(operation);
        m_playing = !corked;
    }

    // Position of what is heard now, on the lead track's timeline.
    double position()
    {
        if (!m_client || !m_stream)
            return m_writtenFrames / double(kRate);
        PulseClient::Locker lock(*m_client);
        pa_usec_t latency = 0;
        int negative = 0;
        double heard = double(m_writtenFrames) / kRate;
        if (pa_stream_get_latency(m_stream, &latency, &negative) == 0 && !negative)
            heard -= double(latency) / 1e6;
        return std::max(m_origin, heard);
    }

    void seek(double seconds)
    {
        std::optional<PulseClient::Locker> lock;
        if (m_client)
            lock.emplace(*m_client);
        for (Track &track : tracks)
            track.decoder->seek(std::min(seconds, track.decoder->duration()));
        m_writtenFrames = int64_t(std::llround(seconds * kRate));
        m_origin = seconds;
        if (m_stream)
            if (pa_operation *operation = pa_stream_flush(m_stream, nullptr, nullptr))
                pa_operation_unref(operation);
    }

    void setMicVolume(float target, double fadeSeconds)
    {
        if (micTrack < 0)
            return;
        std::optional<PulseClient::Locker> lock;
        if (m_client)
            lock.emplace(*m_client);
        Track &track = tracks[size_t(micTrack)];
        track.target = target;
        const double frames = std::max(1.0, fadeSeconds * kRate);
        track.step = float(double(target - track.volume) / frames);
        if (fadeSeconds <= 0) {
            track.volume = target;
            track.step = 0;
        }
    }

    float micTarget() const { return micTrack >= 0 ? tracks[size_t(micTrack)].target : 1; }

    bool allEnded()
    {
        std::optional<PulseClient::Locker> lock;
        if (m_client)
            lock.emplace(*m_client);
        return std::all_of(tracks.begin(), tracks.end(), [](const Track &track) { return track.decoder->ended(); });
    }

private:
    static void onWrite(pa_stream *stream, size_t bytes, void *self)
    {
        auto *me = static_cast<PlaybackEngine *>(self);
        const size_t frames = bytes / (sizeof(float) * kChannels);
        me->m_mix.assign(frames * kChannels, 0.0f);
        me->m_scratch.resize(frames * kChannels);
        for (Track &track : me->tracks) {
            track.decoder->read(me->m_scratch.data(), int(frames));
            for (size_t i = 0; i < frames; ++i) {
                if (track.step != 0) {
                    track.volume += track.step;
                    if ((track.step > 0 && track.volume >= track.target) || (track.step < 0 && track.volume <= track.target)) {
                        track.volume = track.target;
                        track.step = 0;
                    }
                }
                me->m_mix[2 * i] += me->m_scratch[2 * i] * track.volume;
                me->m_mix[2 * i + 1] += me->m_scratch[2 * i + 1] * track.volume;
            }
        }
        pa_stream_write(stream, me->m_mix.data(), frames * sizeof(float) * kChannels, nullptr, 0, PA_SEEK_RELATIVE);
        me->m_writtenFrames += int64_t(frames);
    }

    std::shared_ptr<PulseClient> m_client;
    pa_stream *m_stream = nullptr;
    std::vector<float> m_mix;
    std::vector<float> m_scratch;
    int64_t m_writtenFrames = 0;
    double m_origin = 0;
    bool m_playing = false;
};

AudioPlaybackController::AudioPlaybackController(QObject *parent) : QObject(parent), m_playhead(new Playhead) 
{
    m_playhead->setParent(this);
}

AudioPlaybackController::~AudioPlaybackController() { unload(); }

void AudioPlaybackController::load(const QStringList &trackURLs, const std::optional<QString> &micURL,
                                   const std::optional<MicEchoGate> &gate)
{
    m_micGate = gate;
    unload();
    if (trackURLs.isEmpty()) {
        publishAvailability(false, 0);
        return;
    }
    const int generation = ++m_loadGeneration;
    m_micURL = micURL;
    QPointer<AudioPlaybackController> self(this);
    std::thread([self, trackURLs, micURL, generation] {
        auto engine = std::make_shared<PlaybackEngine>();
        for (const QString &url : trackURLs) {
            auto decoder = std::make_unique<TrackDecoder>(url);
            if (decoder->ok())
                engine->tracks.push_back({std::move(decoder)});
        }
        if (!engine->tracks.empty())
            engine->open();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, engine, generation] {
            if (self)
                self->install(engine, generation);
        }, Qt::QueuedConnection);
    }).detach();
}

void AudioPlaybackController::install(std::shared_ptr<PlaybackEngine> engine, int generation)
{
    if (generation != m_loadGeneration)
        return;   // a newer load or an unload came in between; the engine closes itself
    m_engine = std::move(engine);
    if (m_engine->tracks.size() >= 2 && m_micURL) {
        const QString wanted = QFileInfo(*m_micURL).canonicalFilePath();
        for (size_t i = 0; i < m_engine->tracks.size(); ++i)
            if (QFileInfo(m_engine->tracks[i].decoder->path()).canonicalFilePath() == wanted) {
                m_engine->micTrack = int(i);
                break;
            }
    }
    for (size_t i = 0; i < m_engine->tracks.size(); ++i)
        if (m_engine->lead < 0 || m_engine->tracks[i].decoder->duration() > m_engine->tracks[size_t(m_engine->lead)].decoder->duration())
            m_engine->lead = int(i);
    publishAvailability(!m_engine->tracks.empty(), m_engine->duration());
    m_playhead->setTime(0);
    applyGate(0);
    Q_EMIT loaded();
}

void AudioPlaybackController::unload()
{
    ++m_loadGeneration;
    m_engine.reset();
    setPlaying(false);
    m_playhead->setTime(0);
    stopAt.reset();
    stopTimer();
}

void AudioPlaybackController::publishAvailability(bool hasAudio, double duration)
{
    if (hasAudio != m_hasAudio) {
        m_hasAudio = hasAudio;
        Q_EMIT hasAudioChanged(hasAudio);
    }
    if (duration != m_duration) {
        m_duration = duration;
        Q_EMIT durationChanged(duration);
    }
}

void AudioPlaybackController::play(bool restartAtEnd)
{
    if (!m_engine || m_engine->tracks.empty())
        return;
    stopAt.reset();
    if (restartAtEnd && m_playhead->time() >= m_duration - 0.05)
        seek(0);
    applyGate(0.02);
    m_engine->setCorked(false);
    setPlaying(true);
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(100);
        connect(m_timer, &QTimer::timeout, this, &AudioPlaybackController::tick);
    }
    m_timer->start();
}

void AudioPlaybackController::pause()
{
    if (m_engine)
        m_engine->setCorked(true);
    setPlaying(false);
    stopAt.reset();
    stopTimer();
}

void AudioPlaybackController::seek(double seconds)
{
    const double clamped = std::clamp(seconds, 0.0, m_duration);
    m_playhead->setTime(clamped);
    if (m_engine)
        m_engine->seek(clamped);
    stopAt.reset();
    applyGate(0.02);
}

void AudioPlaybackController::setMicGate(const std::optional<MicEchoGate> &gate)
{
    if (gate == m_micGate)
        return;
    m_micGate = gate;
    applyGate(0.08);
}

void AudioPlaybackController::applyGate(double fadeSeconds)
{
    if (!m_engine || m_engine->micTrack < 0)
        return;
    const double time = m_playhead->time();
    const float target = !m_micGate || m_micGate->isOpen(time) || m_micGate->isOpen(time + 0.12) ? 1.0f : 0.0f;
    if (target != m_engine->micTarget())
        m_engine->setMicVolume(target, fadeSeconds);
}

void AudioPlaybackController::tick()
{
    if (!m_engine)
        return;
    m_playhead->setTime(std::min(m_engine->position(), m_duration));
    applyGate(0.08);
    if (stopAt && m_playhead->time() >= *stopAt) {
        pause();
        return;
    }
    if (!m_engine->allEnded() || m_engine->position() < m_duration)
        return;
    m_engine->setCorked(true);
    setPlaying(false);
    m_playhead->setTime(m_duration);
    stopTimer();
}

void AudioPlaybackController::setPlaying(bool playing)
{
    if (playing == m_isPlaying)
        return;
    m_isPlaying = playing;
    Q_EMIT isPlayingChanged(playing);
}

void AudioPlaybackController::stopTimer()
{
    if (m_timer)
        m_timer->stop();
}

int AudioPlaybackController::trackCount() const { return m_engine ? int(m_engine->tracks.size()) : 0; }

std::optional<float> AudioPlaybackController::micVolume() const
{
    if (!m_engine || m_engine->micTrack < 0)
        return std::nullopt;
    return m_engine->micTarget();
}

} // namespace sayloom
