#include "audio/AudioTrackWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sayloom {

namespace {

QString ffmpegText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

[[noreturn]] void fail(const QString &path, const QString &what)
{
    throw AudioTrackWriterError(QStringLiteral("Не удалось записать звуковую дорожку %1: %2.").arg(path, what));
}

} // namespace

struct AudioTrackWriter::Private {
    QString path;
    Format input;
    Settings settings;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    SwrContext *resampler = nullptr;
    AVAudioFifo *fifo = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    bool headerWritten = false;
    bool finished = false;
    bool failed = false;
    int64_t framesWritten = 0;
    int64_t skipFrames = 0;
    int64_t nextPts = 0;
    std::vector<float> silence;
    std::vector<std::vector<float>> converted;

    ~Private()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo)
            av_audio_fifo_free(fifo);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void check(int code, const char *step)
    {
        if (code < 0) {
            failed = true;
            fail(path, QStringLiteral("%1 (%2)").arg(QString::fromLatin1(step), ffmpegText(code)));
        }
    }

    void drainPackets()
    {
        while (true) {
            const int received = avcodec_receive_packet(codec, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            check(received, "encoder");
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(format, packet);
            av_packet_unref(packet);
            check(written, "write");
            avio_flush(format->pb);
        }
    }

    void encodeFrames(bool flushAll)
    {
        const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
        while (av_audio_fifo_size(fifo) >= frameSize || (flushAll && av_audio_fifo_size(fifo) > 0)) {
            const int count = std::min(frameSize, av_audio_fifo_size(fifo));
            av_frame_unref(frame);
            frame->nb_samples = count;
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            check(av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout), "frame layout");
            check(av_frame_get_buffer(frame, 0), "frame buffer");
            if (av_audio_fifo_read(fifo, reinterpret_cast<void **>(frame->data), count) < count)
                fail(path, QStringLiteral("очередь отсчётов"));
            frame->pts = nextPts;
            nextPts += count;
            check(avcodec_send_frame(codec, frame), "encoder");
            drainPackets();
        }
    }

    // Converts interleaved input samples (or flushes the resampler when `samples` is null) and
    // queues the result for the encoder.
    void push(const float *samples, int frames)
    {
        const int capacity = int(swr_get_out_samples(resampler, frames)) + 32;
        if (capacity <= 0)
            return;
        converted.resize(size_t(settings.channels));
        std::vector<uint8_t *> planes(size_t(settings.channels));
        for (int c = 0; c < settings.channels; ++c) {
            converted[size_t(c)].resize(size_t(capacity));
            planes[size_t(c)] = reinterpret_cast<uint8_t *>(converted[size_t(c)].data());
        }
        const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(samples)};
        const int produced = swr_convert(resampler, planes.data(), capacity, samples ? in : nullptr, samples ? frames : 0);
        check(produced, "resampler");
        if (produced > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void **>(planes.data()), produced) < produced)
            fail(path, QStringLiteral("очередь отсчётов"));
    }
};

AudioTrackWriter::AudioTrackWriter(const QString &path, Format input, Settings settings)
    : d(std::make_unique<Private>())
{
    d->path = path;
    d->input = input;
    d->settings = settings;
    if (input.sampleRate <= 0 || input.channels <= 0 || settings.sampleRate <= 0 || settings.channels <= 0
        || settings.channels > 2)
        fail(path, QStringLiteral("неподходящий формат звука"));

    // The file is created by us first so that it is the owner's alone from its first byte.
    const QByteArray nativePath = path.toLocal8Bit();
    const int descriptor = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        fail(path, QString::fromLocal8Bit(strerror(errno)));
    ::fchmod(descriptor, 0600);
    ::close(descriptor);

    d->check(avformat_alloc_output_context2(&d->format, nullptr, "ipod", nativePath.constData()), "container");
    const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder)
        fail(path, QStringLiteral("нет кодека AAC"));
    d->stream = avformat_new_stream(d->format, nullptr);
    d->codec = avcodec_alloc_context3(encoder);
    if (!d->stream || !d->codec)
        fail(path, QStringLiteral("нет памяти"));
    d->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    d->codec->sample_rate = settings.sampleRate;
    av_channel_layout_default(&d->codec->ch_layout, settings.channels);
    d->codec->bit_rate = settings.bitRate;
    d->codec->time_base = AVRational{1, settings.sampleRate};
    if (d->format->oformat->flags & AVFMT_GLOBALHEADER)
        d->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The fast coder keeps a live recording's encoding at a small share of one core; the default
    // search coder costs several times more for a difference not heard at these bit rates.
    AVDictionary *encoderOptions = nullptr;
    av_dict_set(&encoderOptions, "aac_coder", "fast", 0);
    const int opened = avcodec_open2(d->codec, encoder, &encoderOptions);
    av_dict_free(&encoderOptions);
    d->check(opened, "encoder");
    d->check(avcodec_parameters_from_context(d->stream->codecpar, d->codec), "stream");
    d->stream->time_base = d->codec->time_base;

    AVChannelLayout inputLayout;
    av_channel_layout_default(&inputLayout, input.channels);
    const int made = swr_alloc_set_opts2(&d->resampler, &d->codec->ch_layout, AV_SAMPLE_FMT_FLTP, settings.sampleRate,
                                         &inputLayout, AV_SAMPLE_FMT_FLT, input.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    d->check(made, "resampler");
    if (input.channels > settings.channels) {
        // More channels than the track keeps: take the first ones as they are instead of a mix.
        std::vector<double> matrix(size_t(settings.channels * input.channels), 0.0);
        for (int c = 0; c < settings.channels; ++c)
            matrix[size_t(c * input.channels + c)] = 1.0;
        d->check(swr_set_matrix(d->resampler, matrix.data(), input.channels), "resampler");
    }
    d->check(swr_init(d->resampler), "resampler");
    d->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.channels, 4096);
    d->frame = av_frame_alloc();
    d->packet = av_packet_alloc();
    if (!d->fifo || !d->frame || !d->packet)
        fail(path, QStringLiteral("нет памяти"));

    d->check(avio_open(&d->format->pb, nativePath.constData(), AVIO_FLAG_WRITE), "open");
    AVDictionary *options = nullptr;
    if (settings.fragmentSeconds > 0) {
        av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
        av_dict_set_int(&options, "frag_duration", int64_t(settings.fragmentSeconds * 1e6), 0);
    }
    const int header = avformat_write_header(d->format, &options);
    av_dict_free(&options);
    d->check(header, "header");
    d->headerWritten = true;
    // A fragmented file written from its first moment has no edit list to hide the encoder's
    // priming samples, and decoders play them. The same number of input samples is left out at
    // the start, so every later sample decodes at its own time.
    if (settings.fragmentSeconds > 0)
        d->skipFrames = int64_t(std::llround(double(d->codec->initial_padding) * input.sampleRate / settings.sampleRate));
    avio_flush(d->format->pb);
}

AudioTrackWriter::~AudioTrackWriter()
{
    if (!d->finished && !d->failed) {
        try {
            finish();
        } catch (...) {
        }
    }
}

void AudioTrackWriter::write(const float *interleaved, int64_t frames)
{
    if (d->finished)
        fail(d->path, QStringLiteral("дорожка уже закрыта"));
    if (d->failed)
        fail(d->path, QStringLiteral("запись уже прервалась"));
    if (d->skipFrames > 0 && frames > 0) {
        const int64_t skipped = std::min(frames, d->skipFrames);
        d->skipFrames -= skipped;
        d->framesWritten += skipped;
        interleaved += skipped * d->input.channels;
        frames -= skipped;
    }
    while (frames > 0) {
        const int part = int(std::min<int64_t>(frames, 1 << 16));
        d->push(interleaved, part);
        d->encodeFrames(false);
        interleaved += int64_t(part) * d->input.channels;
        frames -= part;
        d->framesWritten += part;
    }
}

void AudioTrackWriter::writeSilence(int64_t frames)
{
    const int64_t chunk = d->input.sampleRate;
    if (d->silence.size() < size_t(chunk * d->input.channels))
        d->silence.assign(size_t(chunk * d->input.channels), 0.0f);
    while (frames > 0) {
        const int64_t part = std::min(frames, chunk);
        write(d->silence.data(), part);
        frames -= part;
    }
}

void AudioTrackWriter::finish()
{
    if (d->finished)
        return;
    d->finished = true;
    if (d->failed)
        fail(d->path, QStringLiteral("запись уже прервалась"));
    d->push(nullptr, 0);
    d->encodeFrames(true);
    d->check(avcodec_send_frame(d->codec, nullptr), "encoder");
    d->drainPackets();
    d->check(av_write_trailer(d->format), "trailer");
    avio_closep(&d->format->pb);
}

bool AudioTrackWriter::isFinished() const { return d->finished; }
AudioTrackWriter::Format AudioTrackWriter::inputFormat() const { return d->input; }
const AudioTrackWriter::Settings &AudioTrackWriter::settings() const { return d->settings; }
int64_t AudioTrackWriter::framesWritten() const { return d->framesWritten; }
double AudioTrackWriter::secondsWritten() const { return double(d->framesWritten) / d->input.sampleRate; }
QString AudioTrackWriter::path() const { return d->path; }

} // namespace sayloom
