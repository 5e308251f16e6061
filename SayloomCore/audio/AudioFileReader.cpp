#include "audio/AudioFileReader.h"

#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace sayloom {

namespace {

QString messageFor(AudioFileError::Kind kind, const QString &path, const QString &detail)
{
    const QString &name = path;
    QString message;
    switch (kind) {
    case AudioFileError::Kind::notFound:
        message = QStringLiteral("Аудиофайл «%1» не найден.").arg(name);
        break;
    case AudioFileError::Kind::unreadable:
        message = QStringLiteral("Не удалось открыть аудиофайл «%1».").arg(name);
        break;
    case AudioFileError::Kind::noAudio:
        message = QStringLiteral("В файле «%1» нет звуковой дорожки.").arg(name);
        break;
    case AudioFileError::Kind::decodingFailed:
        message = QStringLiteral("Не удалось прочитать звук из файла «%1».").arg(name);
        break;
    }
    if (!detail.isEmpty()) {
        message.chop(1);
        message += QStringLiteral(" (%1).").arg(detail);
    }
    return message;
}

QString ffmpegText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

struct FormatCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct ResamplerFreer {
    void operator()(SwrContext *context) const { swr_free(&context); }
};
struct PacketFreer {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

// Converts decoded frames to planar floats at the target rate (0: the frames' own rate), keeping
// the channels apart, and sums the channels into the output, or averages them.
class MonoMixer {
public:
    enum class Channels { sum, average };

    MonoMixer(const QString &path, std::vector<float> &output, int targetRate, Channels mix)
        : m_path(path), m_output(output), m_targetRate(targetRate), m_mix(mix)
    {
    }

    void add(const AVFrame *frame)
    {
        if (!m_resampler)
            open(frame);
        convert(frame->extended_data, frame->nb_samples);
    }

    void flush()
    {
        if (m_resampler)
            convert(nullptr, 0);
    }

private:
    void open(const AVFrame *frame)
    {
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&layout, std::max(1, frame->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&layout, &frame->ch_layout);
        m_channels = layout.nb_channels;
        const int outputRate = m_targetRate > 0 ? m_targetRate : frame->sample_rate;
        SwrContext *context = nullptr;
        int status = swr_alloc_set_opts2(&context, &layout, AV_SAMPLE_FMT_FLTP, outputRate, &layout,
                                         static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        m_resampler.reset(context);
        if (status < 0 || (status = swr_init(context)) < 0)
            throw AudioFileError(AudioFileError::Kind::decodingFailed, m_path, ffmpegText(status));
    }

    void convert(const uint8_t *const *input, int count)
    {
        const int capacity = swr_get_out_samples(m_resampler.get(), count) + 32;
        if (capacity <= 0)
            return;
        m_planes.resize(static_cast<size_t>(m_channels));
        std::vector<uint8_t *> pointers(static_cast<size_t>(m_channels));
        for (int c = 0; c < m_channels; ++c) {
            m_planes[c].resize(static_cast<size_t>(capacity));
            pointers[c] = reinterpret_cast<uint8_t *>(m_planes[c].data());
        }
        const int produced = swr_convert(m_resampler.get(), pointers.data(), capacity,
                                         const_cast<const uint8_t **>(input), count);
        if (produced < 0)
            throw AudioFileError(AudioFileError::Kind::decodingFailed, m_path, ffmpegText(produced));
        const size_t base = m_output.size();
        m_output.resize(base + static_cast<size_t>(produced));
        float *out = m_output.data() + base;
        std::copy(m_planes[0].begin(), m_planes[0].begin() + produced, out);
        for (int c = 1; c < m_channels; ++c) {
            const float *plane = m_planes[c].data();
            for (int i = 0; i < produced; ++i)
                out[i] += plane[i];
        }
        if (m_mix == Channels::average && m_channels > 1) {
            const float scale = 1.0f / static_cast<float>(m_channels);
            for (int i = 0; i < produced; ++i)
                out[i] *= scale;
        }
    }

    QString m_path;
    std::vector<float> &m_output;
    int m_targetRate = 0;
    Channels m_mix = Channels::sum;
    std::unique_ptr<SwrContext, ResamplerFreer> m_resampler;
    std::vector<std::vector<float>> m_planes;
    int m_channels = 1;
};

// The first audio stream of a file, opened for decoding, handed out one decoded frame at a time.
class StreamDecoder {
public:
    explicit StreamDecoder(const QString &path) : m_path(path)
    {
        const QFileInfo info(path);
        if (!info.exists() || info.isDir())
            throw AudioFileError(AudioFileError::Kind::notFound, path);

        const QByteArray localPath = QFile::encodeName(path);
        AVFormatContext *rawFormat = nullptr;
        int status = avformat_open_input(&rawFormat, localPath.constData(), nullptr, nullptr);
        if (status < 0)
            throw AudioFileError(AudioFileError::Kind::unreadable, path, ffmpegText(status));
        m_format.reset(rawFormat);
        if ((status = avformat_find_stream_info(m_format.get(), nullptr)) < 0)
            throw AudioFileError(AudioFileError::Kind::unreadable, path, ffmpegText(status));

        const AVCodec *codec = nullptr;
        m_streamIndex = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_streamIndex < 0 || !codec)
            throw AudioFileError(AudioFileError::Kind::noAudio, path);

        m_decoder.reset(avcodec_alloc_context3(codec));
        if (!m_decoder)
            throw AudioFileError(AudioFileError::Kind::decodingFailed, path);
        if ((status = avcodec_parameters_to_context(m_decoder.get(), m_format->streams[m_streamIndex]->codecpar)) < 0
            || (status = avcodec_open2(m_decoder.get(), codec, nullptr)) < 0)
            throw AudioFileError(AudioFileError::Kind::decodingFailed, path, ffmpegText(status));
        if (m_decoder->sample_rate <= 0)
            throw AudioFileError(AudioFileError::Kind::noAudio, path);
        m_packet.reset(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        if (!m_packet || !m_frame)
            throw AudioFileError(AudioFileError::Kind::decodingFailed, path);
    }

    const AVStream *stream() const { return m_format->streams[m_streamIndex]; }
    const AVFormatContext *format() const { return m_format.get(); }
    int sampleRate() const { return m_decoder->sample_rate; }
    int channels() const { return std::max(1, m_decoder->ch_layout.nb_channels); }

    // The next decoded frame, valid until the next call; null at the end of the stream.
    const AVFrame *next(const CancellationToken &token)
    {
        for (;;) {
            av_frame_unref(m_frame.get());
            const int received = avcodec_receive_frame(m_decoder.get(), m_frame.get());
            if (received >= 0)
                return m_frame.get();
            if (received == AVERROR_EOF)
                return nullptr;
            if (received != AVERROR(EAGAIN))
                throw AudioFileError(AudioFileError::Kind::decodingFailed, m_path, ffmpegText(received));
            if (m_drained)
                return nullptr;
            feed(token);
        }
    }

private:
    // Sends the next packet of the stream to the decoder, or the end of the stream.
    void feed(const CancellationToken &token)
    {
        for (;;) {
            const int status = av_read_frame(m_format.get(), m_packet.get());
            if (status == AVERROR_EOF) {
                avcodec_send_packet(m_decoder.get(), nullptr);
                m_drained = true;
                return;
            }
            if (status < 0)
                throw AudioFileError(AudioFileError::Kind::decodingFailed, m_path, ffmpegText(status));
            if ((++m_packets & 255) == 0)
                token.throwIfCancelled();
            if (m_packet->stream_index != m_streamIndex) {
                av_packet_unref(m_packet.get());
                continue;
            }
            const int sent = avcodec_send_packet(m_decoder.get(), m_packet.get());
            av_packet_unref(m_packet.get());
            // A damaged packet in the middle of a track is skipped, as players do; the decoder
            // picks up again at the next one.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                throw AudioFileError(AudioFileError::Kind::decodingFailed, m_path, ffmpegText(sent));
            if (sent >= 0 || sent == AVERROR(EAGAIN))
                return;
        }
    }

    QString m_path;
    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    std::unique_ptr<AVCodecContext, CodecFreer> m_decoder;
    std::unique_ptr<AVPacket, PacketFreer> m_packet;
    std::unique_ptr<AVFrame, FrameFreer> m_frame;
    int m_streamIndex = -1;
    int m_packets = 0;
    bool m_drained = false;
};

} // namespace

AudioFileError::AudioFileError(Kind kind, const QString &path, const QString &detail)
    : Error(messageFor(kind, path, detail)), m_kind(kind), m_path(path)
{
}

std::vector<float> AudioFileReader::readMonoSamples(const QString &path, const CancellationToken &token,
                                                    ChannelMix mix)
{
    StreamDecoder decoder(path);
    std::vector<float> samples;
    const AVStream *stream = decoder.stream();
    if (stream->duration > 0 && stream->time_base.den > 0) {
        const double seconds = stream->duration * av_q2d(stream->time_base);
        if (seconds > 0 && seconds < 24.0 * 3600.0)
            samples.reserve(static_cast<size_t>(seconds * AudioFileReader::sampleRate) + 4096);
    }
    MonoMixer mixer(path, samples, AudioFileReader::sampleRate,
                    mix == ChannelMix::average ? MonoMixer::Channels::average : MonoMixer::Channels::sum);
    while (const AVFrame *frame = decoder.next(token))
        mixer.add(frame);
    mixer.flush();
    return samples;
}

std::vector<float> AudioFileReader::readMonoSamples(const QString &path, double startSeconds, double endSeconds,
                                                   const CancellationToken &token)
{
    AudioRangeReader reader(path);
    return reader.read(startSeconds, endSeconds, token);
}

double AudioFileReader::duration(const QString &path, const CancellationToken &token)
{
    {
        StreamDecoder decoder(path);
        const AVStream *stream = decoder.stream();
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.den > 0)
            return stream->duration * av_q2d(stream->time_base);
        const AVFormatContext *format = decoder.format();
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            return double(format->duration) / AV_TIME_BASE;
    }
    return decodedDuration(path, token);
}

double AudioFileReader::decodedDuration(const QString &path, const CancellationToken &token)
{
    StreamDecoder decoder(path);
    double seconds = 0;
    while (const AVFrame *frame = decoder.next(token)) {
        if (frame->sample_rate > 0)
            seconds += double(frame->nb_samples) / frame->sample_rate;
    }
    return seconds;
}

std::optional<QString> AudioFileReader::readBlocks(
    const QString &path, int blockFrames, const std::function<bool(const float *, int, int)> &consume)
{
    StreamDecoder decoder(path);
    const int channels = decoder.channels();
    const int blockSize = std::max(1, blockFrames);
    std::unique_ptr<SwrContext, ResamplerFreer> resampler;
    std::vector<float> block;   // interleaved, up to blockSize frames
    std::vector<float> converted;
    bool decodedAny = false;
    auto deliver = [&](bool all) {
        while (block.size() >= size_t(blockSize) * channels || (all && !block.empty())) {
            const int frames = int(std::min(block.size() / channels, size_t(blockSize)));
            if (frames == 0)
                return true;
            if (!consume(block.data(), frames, channels))
                return false;
            block.erase(block.begin(), block.begin() + ptrdiff_t(frames) * channels);
        }
        return true;
    };
    try {
        while (const AVFrame *frame = decoder.next({})) {
            if (!resampler) {
                AVChannelLayout layout{};
                av_channel_layout_default(&layout, channels);
                AVChannelLayout input{};
                if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels != channels)
                    av_channel_layout_default(&input, channels);
                else
                    av_channel_layout_copy(&input, &frame->ch_layout);
                SwrContext *context = nullptr;
                int status = swr_alloc_set_opts2(&context, &layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &input,
                                                 static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                                 nullptr);
                av_channel_layout_uninit(&layout);
                av_channel_layout_uninit(&input);
                resampler.reset(context);
                if (status < 0 || (status = swr_init(context)) < 0)
                    throw AudioFileError(AudioFileError::Kind::decodingFailed, path, ffmpegText(status));
            }
            const int capacity = swr_get_out_samples(resampler.get(), frame->nb_samples) + 32;
            converted.resize(size_t(std::max(capacity, 0)) * channels);
            uint8_t *out = reinterpret_cast<uint8_t *>(converted.data());
            const int produced = swr_convert(resampler.get(), &out, capacity,
                                             const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
            if (produced < 0)
                throw AudioFileError(AudioFileError::Kind::decodingFailed, path, ffmpegText(produced));
            decodedAny = true;
            block.insert(block.end(), converted.begin(), converted.begin() + ptrdiff_t(produced) * channels);
            if (!deliver(false))
                return std::nullopt;
        }
    } catch (const AudioFileError &error) {
        if (!decodedAny)
            throw;
        deliver(true);
        return error.message();
    }
    deliver(true);
    return std::nullopt;
}

struct AudioRangeReader::Private {
    explicit Private(const QString &path) : path(path) { restart(); }

    void restart()
    {
        mixer.reset();
        decoder.reset();
        block.clear();
        decoder = std::make_unique<StreamDecoder>(path);
        mixer = std::make_unique<MonoMixer>(path, block, AudioFileReader::sampleRate, MonoMixer::Channels::sum);
        position = 0;
        finished = false;
    }

    QString path;
    std::vector<float> block;  // decoded samples from `position` on
    std::unique_ptr<StreamDecoder> decoder;
    std::unique_ptr<MonoMixer> mixer;
    qint64 position = 0;       // index in the whole stream of block's first sample
    bool finished = false;
};

AudioRangeReader::AudioRangeReader(const QString &path) : d(std::make_unique<Private>(path)) {}

AudioRangeReader::~AudioRangeReader() = default;

std::vector<float> AudioRangeReader::read(double startSeconds, double endSeconds, const CancellationToken &token)
{
    std::vector<float> samples;
    if (!std::isfinite(startSeconds) || !std::isfinite(endSeconds))
        return samples;
    const qint64 first = std::max<qint64>(0, std::llround(startSeconds * AudioFileReader::sampleRate));
    const qint64 last = std::llround(endSeconds * AudioFileReader::sampleRate);
    if (last <= first)
        return samples;
    if (first < d->position)
        d->restart();
    while (true) {
        // Hand out what the block holds of the range, drop what lies before it.
        const qint64 blockEnd = d->position + static_cast<qint64>(d->block.size());
        const qint64 from = std::max(first, d->position);
        const qint64 to = std::min(last, blockEnd);
        if (to > from)
            samples.insert(samples.end(), d->block.begin() + (from - d->position), d->block.begin() + (to - d->position));
        const qint64 keepFrom = std::min(std::max(to, first), blockEnd);
        d->block.erase(d->block.begin(), d->block.begin() + (keepFrom - d->position));
        d->position = keepFrom;
        if (blockEnd >= last || d->finished)
            break;
        if (const AVFrame *frame = d->decoder->next(token)) {
            d->mixer->add(frame);
        } else {
            d->finished = true;
            d->mixer->flush();
        }
    }
    return samples;
}

struct AudioBlockReader::Private {
    explicit Private(const QString &path)
        : decoder(path), mixer(path, block, 0, MonoMixer::Channels::average)
    {
    }

    StreamDecoder decoder;
    std::vector<float> block;
    MonoMixer mixer;
    bool finished = false;
};

AudioBlockReader::AudioBlockReader(const QString &path) : d(std::make_unique<Private>(path)) {}

AudioBlockReader::~AudioBlockReader() = default;

int AudioBlockReader::sampleRate() const
{
    return d->decoder.sampleRate();
}

int AudioBlockReader::channels() const
{
    return d->decoder.channels();
}

bool AudioBlockReader::read(std::vector<float> &mono)
{
    d->block.clear();
    while (d->block.empty() && !d->finished) {
        if (const AVFrame *frame = d->decoder.next({})) {
            d->mixer.add(frame);
        } else {
            d->finished = true;
            d->mixer.flush();
        }
    }
    mono.swap(d->block);
    d->block.clear();
    return !mono.empty();
}

} // namespace sayloom
