#include "meetingaudio/MediaSource.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

QString ffmpegText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

struct CodecFreer {
    void operator()(AVCodecContext *codec) const { avcodec_free_context(&codec); }
};
struct PacketFreer {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
    void operator()(SwrContext *resampler) const { swr_free(&resampler); }
};

void closeInput(AVFormatContext *format)
{
    avformat_close_input(&format);
}

bool refersToOtherFiles(const char *formatName)
{
    static const QStringList refused{u"concat"_s, u"hls"_s, u"applehttp"_s, u"dash"_s,      u"image2"_s,
                                     u"tee"_s,    u"imf"_s, u"mpd"_s,       u"ffmetadata"_s};
    const QStringList names = QString::fromLatin1(formatName).split(u',');
    return std::any_of(names.cbegin(), names.cend(), [](const QString &name) { return refused.contains(name); });
}

int interruptCallback(void *opaque)
{
    return static_cast<const CancellationToken *>(opaque)->isCancelled() ? 1 : 0;
}

} // namespace

MediaError::MediaError(Kind kind, const QString &detail) : Error(detail), m_kind(kind), m_detail(detail) {}

MediaSource::MediaSource(const QString &path, const CancellationToken &token)
    : m_path(path), m_token(token), m_format(nullptr, &closeInput)
{
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw)
        throw MediaError(MediaError::Kind::failed, u"не хватает памяти"_s);
    raw->interrupt_callback.callback = &interruptCallback;
    raw->interrupt_callback.opaque = &m_token;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const QByteArray localPath = QFile::encodeName(path);
    const int status = avformat_open_input(&raw, localPath.constData(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0) {
        token.throwIfCancelled();
        throw MediaError(MediaError::Kind::unreadable, ffmpegText(status));
    }
    m_format.reset(raw);
    if (refersToOtherFiles(m_format->iformat->name))
        throw MediaError(MediaError::Kind::unreadable, u"файл ссылается на другие файлы"_s);
    if (avformat_find_stream_info(m_format.get(), nullptr) < 0) {
        token.throwIfCancelled();
        throw MediaError(MediaError::Kind::unreadable, u"поток не читается"_s);
    }
    for (unsigned index = 0; index < m_format->nb_streams; ++index) {
        if (m_format->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            m_stream = int(index);
            break;
        }
    }
    if (m_stream < 0)
        throw MediaError(MediaError::Kind::noAudio, u"нет звуковой дорожки"_s);
}

MediaSource::~MediaSource() = default;

AVFormatContext *MediaSource::format() const
{
    return m_format.get();
}

AVStream *MediaSource::stream() const
{
    return m_format->streams[m_stream];
}

std::optional<double> MediaSource::statedDuration() const
{
    const AVStream *audio = stream();
    if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
        return double(audio->duration) * av_q2d(audio->time_base);
    return std::nullopt;
}

double MediaSource::measuredDuration()
{
    if (const std::optional<double> stated = statedDuration())
        return *stated;
    MediaDecoder decoder(*this);
    std::vector<float> samples;
    int64_t frames = 0;
    while (decoder.read(samples)) {
        frames += int64_t(samples.size()) / decoder.channels();
        samples.clear();
    }
    return double(frames) / decoder.sampleRate();
}

int MediaSource::sampleRate() const
{
    return stream()->codecpar->sample_rate;
}

int MediaSource::channels() const
{
    return stream()->codecpar->ch_layout.nb_channels;
}

bool MediaSource::isAacLowComplexity() const
{
    const AVCodecParameters *parameters = stream()->codecpar;
    return parameters->codec_id == AV_CODEC_ID_AAC && parameters->profile == FF_PROFILE_AAC_LOW;
}

std::optional<Date> MediaSource::creationTime() const
{
    for (const AVDictionary *tags : {static_cast<const AVDictionary *>(m_format->metadata),
                                     static_cast<const AVDictionary *>(stream()->metadata)}) {
        if (const AVDictionaryEntry *entry = av_dict_get(tags, "creation_time", nullptr, 0)) {
            if (const std::optional<Date> date = Date::fromIso8601(QString::fromUtf8(entry->value)))
                return date;
        }
    }
    return std::nullopt;
}

bool MediaSource::nextPacket(AVPacket *packet)
{
    for (;;) {
        const int status = av_read_frame(m_format.get(), packet);
        m_token.throwIfCancelled();
        if (status < 0)
            return false;
        if (packet->stream_index == m_stream)
            return true;
        av_packet_unref(packet);
    }
}

struct MediaDecoder::Private {
    MediaSource *source = nullptr;
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    std::unique_ptr<AVPacket, PacketFreer> packet;
    std::unique_ptr<AVFrame, FrameFreer> frame;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler;
    AVChannelLayout inputLayout{};
    int inputFormat = -1;
    int inputRate = 0;
    int rate = 0;
    int channels = 1;
    bool drained = false;
    bool flushed = false;
    bool duplicate = false;

    ~Private() { av_channel_layout_uninit(&inputLayout); }

    void prepareResampler(const AVFrame *input)
    {
        if (resampler && av_channel_layout_compare(&input->ch_layout, &inputLayout) == 0 && input->format == inputFormat
            && input->sample_rate == inputRate)
            return;
        av_channel_layout_uninit(&inputLayout);
        av_channel_layout_copy(&inputLayout, &input->ch_layout);
        if (inputLayout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inputLayout, std::max(1, inputLayout.nb_channels));
        inputFormat = input->format;
        inputRate = input->sample_rate > 0 ? input->sample_rate : codec->sample_rate;
        // A mono source goes to both sides at its own level (FFmpeg's upmix lowers it by 3 dB), so
        // it is converted as mono and copied to the second channel afterwards.
        duplicate = channels == 2 && inputLayout.nb_channels == 1;
        AVChannelLayout output;
        av_channel_layout_default(&output, duplicate ? 1 : channels);
        SwrContext *raw = nullptr;
        if (swr_alloc_set_opts2(&raw, &output, AV_SAMPLE_FMT_FLT, rate, &inputLayout, AVSampleFormat(input->format),
                                inputRate, 0, nullptr) < 0
            || swr_init(raw) < 0) {
            swr_free(&raw);
            throw MediaError(MediaError::Kind::failed, u"звук не преобразуется"_s);
        }
        resampler.reset(raw);
    }

    void convert(const AVFrame *input, std::vector<float> &samples)
    {
        if (input)
            prepareResampler(input);
        const int room = swr_get_out_samples(resampler.get(), input ? input->nb_samples : 0);
        const size_t start = samples.size();
        samples.resize(start + size_t(std::max(room, 0)) * size_t(channels));
        auto *out = reinterpret_cast<uint8_t *>(samples.data() + start);
        const int converted = swr_convert(resampler.get(), &out, room,
                                          input ? const_cast<const uint8_t **>(input->extended_data) : nullptr,
                                          input ? input->nb_samples : 0);
        if (converted < 0)
            throw MediaError(MediaError::Kind::failed, ffmpegText(converted));
        if (duplicate) {
            // The mono frames sit at the front; spread them from the back so none is overwritten.
            for (int frame = converted - 1; frame >= 0; --frame) {
                const float value = samples[start + size_t(frame)];
                samples[start + size_t(frame) * 2] = value;
                samples[start + size_t(frame) * 2 + 1] = value;
            }
        }
        samples.resize(start + size_t(converted) * size_t(channels));
    }
};

MediaDecoder::MediaDecoder(MediaSource &source, int sampleRate, int channels) : d(std::make_unique<Private>())
{
    d->source = &source;
    const AVCodecParameters *parameters = source.stream()->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        throw MediaError(MediaError::Kind::noAudio, u"звук этого файла не декодируется"_s);
    d->codec.reset(avcodec_alloc_context3(codec));
    if (!d->codec || avcodec_parameters_to_context(d->codec.get(), parameters) < 0
        || avcodec_open2(d->codec.get(), codec, nullptr) < 0 || d->codec->sample_rate <= 0)
        throw MediaError(MediaError::Kind::noAudio, u"звук этого файла не декодируется"_s);
    d->rate = sampleRate > 0 ? sampleRate : d->codec->sample_rate;
    d->channels = channels > 0 ? channels : std::clamp(d->codec->ch_layout.nb_channels, 1, 2);
    d->packet.reset(av_packet_alloc());
    d->frame.reset(av_frame_alloc());
}

MediaDecoder::~MediaDecoder() = default;

int MediaDecoder::sampleRate() const
{
    return d->rate;
}

int MediaDecoder::channels() const
{
    return d->channels;
}

bool MediaDecoder::read(std::vector<float> &samples)
{
    const size_t before = samples.size();
    for (;;) {
        const int received = avcodec_receive_frame(d->codec.get(), d->frame.get());
        if (received >= 0) {
            d->convert(d->frame.get(), samples);
            av_frame_unref(d->frame.get());
            if (samples.size() > before)
                return true;
            continue;
        }
        if (received == AVERROR_EOF || (received != AVERROR(EAGAIN)) || d->drained) {
            // What the resampler still holds.
            if (d->resampler && !d->flushed) {
                d->flushed = true;
                d->convert(nullptr, samples);
            }
            return samples.size() > before;
        }
        if (!d->source->nextPacket(d->packet.get())) {
            avcodec_send_packet(d->codec.get(), nullptr);
            d->drained = true;
            continue;
        }
        const int sent = avcodec_send_packet(d->codec.get(), d->packet.get());
        av_packet_unref(d->packet.get());
        // A damaged packet in the middle is skipped, as players do.
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
            throw MediaError(MediaError::Kind::failed, ffmpegText(sent));
    }
}

void copyAudioStream(MediaSource &source, const QString &destination, const std::optional<MediaTags> &tags,
                     const MediaProgress &progress)
{
    const QByteArray nativePath = QFile::encodeName(destination);
    const int descriptor = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw MediaError(MediaError::Kind::failed, u"файл не создаётся"_s);
    ::close(descriptor);

    AVFormatContext *output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, "ipod", nativePath.constData()) < 0 || !output)
        throw MediaError(MediaError::Kind::failed, u"экспортёр недоступен"_s);
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> owner(output, [](AVFormatContext *format) {
        if (format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
    });
    AVStream *stream = avformat_new_stream(output, nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, source.stream()->codecpar) < 0)
        throw MediaError(MediaError::Kind::failed, u"не удалось подготовить дорожку"_s);
    stream->codecpar->codec_tag = 0;
    stream->time_base = source.stream()->time_base;
    av_dict_set(&stream->metadata, "language", "und", 0);
    if (tags) {
        const QByteArray title = tags->title.trimmed().toUtf8();
        if (!title.isEmpty())
            av_dict_set(&output->metadata, "title", title.constData(), 0);
        if (tags->date) {
            const QByteArray date = tags->date->iso8601().toUtf8();
            av_dict_set(&output->metadata, "date", date.constData(), 0);
            av_dict_set(&output->metadata, "creation_time", date.constData(), 0);
        }
        if (!tags->artist.isEmpty())
            av_dict_set(&output->metadata, "artist", tags->artist.toUtf8().constData(), 0);
    }
    int status = avio_open(&output->pb, nativePath.constData(), AVIO_FLAG_WRITE);
    if (status < 0 || (status = avformat_write_header(output, nullptr)) < 0)
        throw MediaError(MediaError::Kind::failed, ffmpegText(status));

    const double duration = source.statedDuration().value_or(0);
    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    int64_t offset = AV_NOPTS_VALUE;
    int64_t count = 0;
    const AVRational inputBase = source.stream()->time_base;
    while (source.nextPacket(packet.get())) {
        if (offset == AV_NOPTS_VALUE)
            offset = packet->dts != AV_NOPTS_VALUE ? packet->dts : (packet->pts != AV_NOPTS_VALUE ? packet->pts : 0);
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= offset;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= offset;
        const double at = packet->pts != AV_NOPTS_VALUE ? double(packet->pts) * av_q2d(inputBase) : 0;
        av_packet_rescale_ts(packet.get(), inputBase, stream->time_base);
        packet->stream_index = 0;
        packet->pos = -1;
        if ((status = av_interleaved_write_frame(output, packet.get())) < 0)
            throw MediaError(MediaError::Kind::failed, ffmpegText(status));
        if (progress && duration > 0 && (++count & 63) == 0)
            progress(std::clamp(at / duration, 0.0, 0.999));
    }
    if ((status = av_write_trailer(output)) < 0)
        throw MediaError(MediaError::Kind::failed, ffmpegText(status));
}

} // namespace sayloom
