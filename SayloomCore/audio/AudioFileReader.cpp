#include "audio/AudioFileReader.h"

#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <functional>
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

// Converts decoded frames to planar floats at the target rate, keeping the channels apart, and
// sums the channels into the output.
class MonoMixer {
public:
    MonoMixer(const QString &path, std::vector<float> &output) : m_path(path), m_output(output) {}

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
        SwrContext *context = nullptr;
        int status = swr_alloc_set_opts2(&context, &layout, AV_SAMPLE_FMT_FLTP, AudioFileReader::sampleRate,
                                         &layout, static_cast<AVSampleFormat>(frame->format),
                                         frame->sample_rate, 0, nullptr);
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
    }

    QString m_path;
    std::vector<float> &m_output;
    std::unique_ptr<SwrContext, ResamplerFreer> m_resampler;
    std::vector<std::vector<float>> m_planes;
    int m_channels = 1;
};

} // namespace

AudioFileError::AudioFileError(Kind kind, const QString &path, const QString &detail)
    : Error(messageFor(kind, path, detail)), m_kind(kind), m_path(path)
{
}

namespace {

// Opens the file's first audio stream and hands every decoded frame to `onFrame`, from the start to
// the end; `onOpen` sees the stream before the first frame.
void decodeFrames(const QString &path, const CancellationToken &token, const std::function<void(const AVStream *)> &onOpen,
                  const std::function<void(const AVFrame *)> &onFrame)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        throw AudioFileError(AudioFileError::Kind::notFound, path);

    const QByteArray localPath = QFile::encodeName(path);
    AVFormatContext *rawFormat = nullptr;
    int status = avformat_open_input(&rawFormat, localPath.constData(), nullptr, nullptr);
    if (status < 0)
        throw AudioFileError(AudioFileError::Kind::unreadable, path, ffmpegText(status));
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if ((status = avformat_find_stream_info(format.get(), nullptr)) < 0)
        throw AudioFileError(AudioFileError::Kind::unreadable, path, ffmpegText(status));

    const AVCodec *codec = nullptr;
    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec)
        throw AudioFileError(AudioFileError::Kind::noAudio, path);

    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        throw AudioFileError(AudioFileError::Kind::decodingFailed, path);
    if ((status = avcodec_parameters_to_context(decoder.get(), format->streams[streamIndex]->codecpar)) < 0
        || (status = avcodec_open2(decoder.get(), codec, nullptr)) < 0)
        throw AudioFileError(AudioFileError::Kind::decodingFailed, path, ffmpegText(status));

    onOpen(format->streams[streamIndex]);
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    auto drain = [&] {
        for (;;) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0)
                throw AudioFileError(AudioFileError::Kind::decodingFailed, path, ffmpegText(received));
            onFrame(frame.get());
            av_frame_unref(frame.get());
        }
    };

    int packets = 0;
    for (;;) {
        status = av_read_frame(format.get(), packet.get());
        if (status == AVERROR_EOF)
            break;
        if (status < 0)
            throw AudioFileError(AudioFileError::Kind::decodingFailed, path, ffmpegText(status));
        if (packet->stream_index == streamIndex) {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            // A damaged packet in the middle of a track is skipped, as players do; the decoder
            // picks up again at the next one.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet.get());
                throw AudioFileError(AudioFileError::Kind::decodingFailed, path, ffmpegText(sent));
            }
            drain();
        }
        av_packet_unref(packet.get());
        if ((++packets & 255) == 0)
            token.throwIfCancelled();
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
}

} // namespace

std::vector<float> AudioFileReader::readMonoSamples(const QString &path, const CancellationToken &token)
{
    std::vector<float> samples;
    MonoMixer mixer(path, samples);
    decodeFrames(
        path, token,
        [&samples](const AVStream *stream) {
            if (stream->duration > 0 && stream->time_base.den > 0) {
                const double seconds = stream->duration * av_q2d(stream->time_base);
                if (seconds > 0 && seconds < 24.0 * 3600.0)
                    samples.reserve(static_cast<size_t>(seconds * AudioFileReader::sampleRate) + 4096);
            }
        },
        [&mixer](const AVFrame *frame) { mixer.add(frame); });
    mixer.flush();
    return samples;
}

double AudioFileReader::decodedDuration(const QString &path, const CancellationToken &token)
{
    double seconds = 0;
    decodeFrames(
        path, token, [](const AVStream *) {},
        [&seconds](const AVFrame *frame) {
            if (frame->sample_rate > 0)
                seconds += double(frame->nb_samples) / frame->sample_rate;
        });
    return seconds;
}

} // namespace sayloom
