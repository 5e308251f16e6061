#include "audio/AudioFileReader.h"

#include "TestSupport.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <whisper.h>

#include <QTemporaryDir>

#include <cmath>
#include <numbers>

using namespace sayloom;
using namespace sayloom::testing;

TEST(AudioFileReader, RealSpeechIsReadAt16kHzAndHoldsSpeechWhereTheVoiceDetectorFindsIt)
{
    const std::vector<float> samples = AudioFileReader::readMonoSamples(testModelPath(QStringLiteral("jfk.wav")));
    // jfk.wav: 11 s of 16 kHz mono speech.
    EXPECT_EQ(samples.size(), 176000u);
    float peak = 0;
    for (const float s : samples)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.2f);
    EXPECT_LE(peak, 1.0f);

    whisper_vad_context_params contextParameters = whisper_vad_default_context_params();
    contextParameters.use_gpu = false;
    contextParameters.n_threads = 1;
    const QByteArray model = QFile::encodeName(testModelPath(QStringLiteral("silero-vad.bin")));
    whisper_vad_context *vad = whisper_vad_init_from_file_with_params(model.constData(), contextParameters);
    ASSERT_NE(vad, nullptr);
    whisper_vad_segments *segments = whisper_vad_segments_from_samples(vad, whisper_vad_default_params(),
                                                                       samples.data(), static_cast<int>(samples.size()));
    ASSERT_NE(segments, nullptr);
    const int count = whisper_vad_segments_n_segments(segments);
    ASSERT_GE(count, 1);
    // The speech starts in the first second and the last word ends after 9 s. (whisper.cpp gives
    // the segment times in hundredths of a second.)
    EXPECT_LT(whisper_vad_segments_get_segment_t0(segments, 0), 100.0f);
    EXPECT_GT(whisper_vad_segments_get_segment_t1(segments, count - 1), 900.0f);
    whisper_vad_free_segments(segments);
    whisper_vad_free(vad);
}

TEST(AudioFileReader, ChannelsAreSummedAndResampledTo16kHz)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("stereo.wav"));
    // 2 s at 44.1 kHz: a 440 Hz tone at 0.25 on the left, the same tone at 0.125 on the right.
    const int rate = 44100;
    ASSERT_TRUE(writeWav(path, rate, 2, 2 * rate, [](int channel, qint64 i) {
        const float tone = static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
        return channel == 0 ? 0.25f * tone : 0.125f * tone;
    }));
    const std::vector<float> samples = AudioFileReader::readMonoSamples(path);
    EXPECT_NEAR(static_cast<double>(samples.size()), 32000.0, 64.0);
    float peak = 0;
    for (size_t i = 1000; i + 1000 < samples.size(); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    EXPECT_NEAR(peak, 0.375f, 0.01f);   // summed, not averaged (that would be 0.1875)
}

TEST(AudioFileReader, FilesThatHoldNoAudioAreRefusedNamingTheFile)
{
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("нет-такого.wav"));
    try {
        AudioFileReader::readMonoSamples(missing);
        FAIL() << "a missing file was read";
    } catch (const AudioFileError &error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::notFound);
        EXPECT_TRUE(error.message().contains(missing));
    }

    const QString text = folder.filePath(QStringLiteral("notes.wav"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("это не звук, а просто текст\n");
    file.close();
    try {
        AudioFileReader::readMonoSamples(text);
        FAIL() << "a text file was read as audio";
    } catch (const AudioFileError &error) {
        EXPECT_NE(error.kind(), AudioFileError::Kind::notFound);
        EXPECT_TRUE(error.message().contains(text));
    }

    EXPECT_THROW(AudioFileReader::readMonoSamples(folder.path()), AudioFileError);
}

TEST(AudioFileReader, ACancelledTokenStopsALongRead)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("long.wav"));
    ASSERT_TRUE(writeWav(path, 16000, 1, 16000 * 120, [](int, qint64 i) { return (i % 100) / 200.0f; }));
    CancellationSource source;
    source.cancel();
    EXPECT_THROW(AudioFileReader::readMonoSamples(path, source.token()), CancellationError);
}
