#include "audio/AudioFileReader.h"
#include "audio/AudioTrackWriter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace sayloom;

// The replay reads recorded tracks at the level the live intake hears them (channels averaged),
// while the engines keep reading them summed.
TEST(LiveTrackLevel, AStereoTrackIsReadAveragedForTheReplayAndSummedOtherwise)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("system.m4a"));
    {
        AudioTrackWriter writer(path, {48000, 2}, {48000, 2, 128000, 5});
        std::vector<float> samples(48000 * 2);
        for (size_t frame = 0; frame < samples.size() / 2; ++frame)
            samples[frame * 2] = 0.4f * float(std::sin(2 * std::numbers::pi * 440.0 * double(frame) / 48000.0));
        writer.write(samples.data(), int64_t(samples.size()) / 2);
        writer.finish();
    }
    auto peak = [](const std::vector<float> &samples) {
        float top = 0;
        for (size_t i = samples.size() / 4; i < samples.size() * 3 / 4; ++i)
            top = std::max(top, std::abs(samples[i]));
        return top;
    };
    const float summed = peak(AudioFileReader::readMonoSamples(path));
    const float averaged = peak(AudioFileReader::readMonoSamples(path, {}, AudioFileReader::ChannelMix::average));
    EXPECT_NEAR(summed, 0.4f, 0.04f);
    EXPECT_NEAR(averaged, 0.2f, 0.02f);
}
