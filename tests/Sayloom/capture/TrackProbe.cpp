#include "TrackProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

namespace sayloom::testing {

double DecodedTrack::rms(double from, double to) const
{
    const size_t begin = size_t(std::max(0.0, from) * sampleRate);
    const size_t end = std::min(mono.size(), size_t(std::max(0.0, to) * sampleRate));
    if (end <= begin)
        return 0;
    double sum = 0;
    for (size_t i = begin; i < end; ++i)
        sum += double(mono[i]) * mono[i];
    return std::sqrt(sum / double(end - begin));
}

std::optional<DecodedTrack> decodeTrack(const QString &path)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<DecodedTrack> result;
    AVCodecContext *codec = nullptr;
    SwrContext *resampler = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    do {
        if (avformat_find_stream_info(format, nullptr) < 0)
            break;
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index < 0)
            break;
        AVStream *stream = format->streams[index];
        const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, stream->codecpar);
        if (avcodec_open2(codec, decoder, nullptr) < 0)
            break;
        DecodedTrack track;
        track.sampleRate = codec->sample_rate;
        track.channels = codec->ch_layout.nb_channels;
        track.bitRate = stream->codecpar->bit_rate;
        track.codec = QString::fromLatin1(decoder->name);
        AVChannelLayout mono;
        av_channel_layout_default(&mono, 1);
        swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, codec->sample_rate, &codec->ch_layout, codec->sample_fmt,
                            codec->sample_rate, 0, nullptr);
        swr_init(resampler);
        auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                std::vector<float> out(size_t(frame->nb_samples) + 64);
                uint8_t *planes[1] = {reinterpret_cast<uint8_t *>(out.data())};
                const int got = swr_convert(resampler, planes, int(out.size()), const_cast<const uint8_t **>(frame->extended_data),
                                            frame->nb_samples);
                if (got > 0)
                    track.mono.insert(track.mono.end(), out.begin(), out.begin() + got);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0)
                drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(codec, nullptr);
        drain();
        result = std::move(track);
    } while (false);
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return result;
}

} // namespace sayloom::testing
