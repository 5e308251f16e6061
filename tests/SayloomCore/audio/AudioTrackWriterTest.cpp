#include "audio/AacEncoderSettings.h"
#include "audio/AudioTrackWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <cmath>
#include <vector>

using namespace sayloom;

namespace {

struct Decoded {
    long long samples = 0;
    int sampleRate = 0;
    int channels = 0;
};

// Counts the samples FFmpeg decodes from the file.
std::optional<Decoded> decodedLength(const QString &path)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<Decoded> result;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVCodec *decoder = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
            AVCodecContext *codec = avcodec_alloc_context3(decoder);
            avcodec_parameters_to_context(codec, format->streams[index]->codecpar);
            if (avcodec_open2(codec, decoder, nullptr) >= 0) {
                Decoded decoded{0, codec->sample_rate, codec->ch_layout.nb_channels};
                AVPacket *packet = av_packet_alloc();
                AVFrame *frame = av_frame_alloc();
                auto drain = [&] {
                    while (avcodec_receive_frame(codec, frame) == 0)
                        decoded.samples += frame->nb_samples;
                };
                while (av_read_frame(format, packet) >= 0) {
                    if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0)
                        drain();
                    av_packet_unref(packet);
                }
                avcodec_send_packet(codec, nullptr);
                drain();
                av_frame_free(&frame);
                av_packet_free(&packet);
                result = decoded;
            }
            avcodec_free_context(&codec);
        }
    }
    avformat_close_input(&format);
    return result;
}

std::vector<float> tone(int rate, int channels, double seconds)
{
    std::vector<float> samples(size_t(rate * seconds) * size_t(channels));
    for (size_t i = 0; i < samples.size() / size_t(channels); ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * size_t(channels) + size_t(c)] = 0.3f * float(std::sin(2 * M_PI * 440 * double(i) / rate));
    return samples;
}

} // namespace

TEST(AudioTrackWriter, DecodesToTheLengthWrittenInBothForms)
{
    for (double fragment : {5.0, 0.0}) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("system.m4a"));
        {
            AudioTrackWriter writer(path, {48000, 2}, {48000, 2, 64000, fragment});
            const std::vector<float> samples = tone(48000, 2, 1.5);
            writer.write(samples.data(), 48000 + 24000);
            writer.writeSilence(48000);
            EXPECT_DOUBLE_EQ(writer.secondsWritten(), 2.5);
            writer.finish();
        }
        const auto decoded = decodedLength(path);
        ASSERT_TRUE(decoded) << fragment;
        EXPECT_EQ(decoded->sampleRate, 48000);
        EXPECT_EQ(decoded->channels, 2);
        // Decoders drop the encoder's priming; the last frame may be padded to 1024 samples.
        EXPECT_GE(decoded->samples, 120000) << "fragment " << fragment;
        EXPECT_LT(decoded->samples, 120000 + 1024) << "fragment " << fragment;
        struct stat status {};
        ::stat(QFile::encodeName(path).constData(), &status);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

TEST(AudioTrackWriter, ResamplesAndKeepsTheFirstChannelsOfAWiderInput)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mic.m4a"));
    {
        AudioTrackWriter writer(path, {96000, 3}, {int(aacEncodeSampleRate(96000)), 1, 32000, 5});
        const std::vector<float> samples = tone(96000, 3, 1.0);
        writer.write(samples.data(), 96000);
    }   // the destructor finishes the file
    const auto decoded = decodedLength(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->channels, 1);
    EXPECT_NEAR(double(decoded->samples) / decoded->sampleRate, 1.0, 0.025);
}

TEST(AudioTrackWriter, RefusesWhatItCannotWrite)
{
    EXPECT_THROW(AudioTrackWriter(QStringLiteral("/proc/no-such-folder/mic.m4a"), {48000, 1}, {48000, 1, 32000, 5}),
                 AudioTrackWriterError);
    QTemporaryDir folder;
    EXPECT_THROW(AudioTrackWriter(folder.filePath(QStringLiteral("a.m4a")), {0, 1}, {48000, 1, 32000, 5}), AudioTrackWriterError);
    EXPECT_THROW(AudioTrackWriter(folder.filePath(QStringLiteral("b.m4a")), {48000, 1}, {48000, 3, 32000, 5}), AudioTrackWriterError);
    AudioTrackWriter writer(folder.filePath(QStringLiteral("c.m4a")), {48000, 1}, {48000, 1, 32000, 5});
    writer.finish();
    const float sample = 0;
    EXPECT_THROW(writer.write(&sample, 1), AudioTrackWriterError);
}

TEST(AacEncoderSettings, SampleRateChoices)
{
    const std::vector<DoubleRange> ranges{{8000, 8000}, {16000, 16000}, {44100, 44100}, {48000, 48000}, {0, 0}};
    struct Case {
        double source;
        double expected;
    };
    for (const Case &c : {Case{48000, 48000}, Case{44100, 44100}, Case{96000, 48000}, Case{22050, 16000}, Case{4000, 8000}})
        EXPECT_EQ(aacEncodeSampleRate(c.source, ranges), c.expected) << c.source;
    EXPECT_EQ(aacEncodeSampleRate(96000, {}), 48000);
    EXPECT_EQ(aacEncodeSampleRate(22050, {}), 22050);
    // FFmpeg's encoder lists the MPEG-4 rates.
    EXPECT_EQ(aacEncodeSampleRate(48000), 48000);
    EXPECT_EQ(aacEncodeSampleRate(47000), 44100);
}

TEST(AacEncoderSettings, BitRateChoices)
{
    const std::vector<IntegerRange> ranges{{16000, 24000}, {40000, 64000}};
    EXPECT_EQ(aacEncodeBitRate(20000, ranges), 20000);
    EXPECT_EQ(aacEncodeBitRate(32000, ranges), 24000);   // tie between 24000 and 40000: the lower one
    EXPECT_EQ(aacEncodeBitRate(35000, ranges), 40000);
    EXPECT_EQ(aacEncodeBitRate(8000, ranges), 16000);
    EXPECT_EQ(aacEncodeBitRate(99000, ranges), 64000);
    EXPECT_EQ(aacEncodeBitRate(12345, {}), 12345);
    EXPECT_EQ(aacEncodeBitRate(32000, 1, 48000), 32000);
    EXPECT_EQ(aacEncodeBitRate(900000, 1, 8000), 48000);   // 6144 bits per 1024-sample frame
}
