#include "live/LiveAudioIntake.h"
#include "live/LiveResampler.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace sayloom;
using Track = LiveAudioIntake::Track;

namespace {

// Interleaved samples of `seconds` at `rate`, every value `level`.
struct Buffer {
    std::vector<float> data;
    AudioSamples samples;
    Buffer(double seconds, int rate, int channels = 1, float level = 0.1f)
        : data(size_t(std::llround(seconds * rate)) * size_t(channels), level),
          samples{data.data(), std::llround(seconds * rate), channels, rate}
    {
    }
};

double queuedSeconds(const std::vector<LiveAudioIntake::Chunk> &chunks)
{
    double total = 0;
    for (const auto &chunk : chunks)
        total += chunk.duration();
    return total;
}

std::vector<float> sine(double frequency, double rate, double seconds)
{
    std::vector<float> samples(size_t(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * float(std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    return samples;
}

// The frequency of the strongest bin of a plain DFT scan between 500 and 1500 Hz in 10 Hz steps.
double peakFrequency(const std::vector<float> &samples, double rate)
{
    double best = 0;
    double bestPower = -1;
    for (double f = 500; f <= 1500; f += 10) {
        double re = 0, im = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            const double phase = 2 * std::numbers::pi * f * double(i) / rate;
            re += samples[i] * std::cos(phase);
            im += samples[i] * std::sin(phase);
        }
        const double power = re * re + im * im;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

} // namespace

TEST(LiveAudioIntake, MicrophoneAudioBeforeTheOriginWaitsAndOnlyWhatFollowsTheOriginIsQueued)
{
    LiveAudioIntake intake;
    Buffer early(0.5, 48000);
    intake.appendMicAudio(early.samples, 99.9);   // 0.1 s before the origin
    intake.appendMicAudio(early.samples, 102.0);  // 2 s after it
    EXPECT_TRUE(intake.take().mic.empty());
    intake.setTimeOrigin(100.0);
    intake.setTimeOrigin(50.0);   // a second origin changes nothing
    EXPECT_EQ(intake.timeOrigin(), 100.0);
    const auto queues = intake.take();
    ASSERT_EQ(queues.mic.size(), 1u);
    EXPECT_DOUBLE_EQ(queues.mic[0].time, 2.0);
    EXPECT_EQ(queues.mic[0].sampleRate, 48000);
    EXPECT_EQ(intake.dropped(), 0.0);   // audio before the origin is not counted
}

TEST(LiveAudioIntake, EarlyMicrophoneChunksKeepTheirOrderBeforeLaterOnes)
{
    LiveAudioIntake intake;
    Buffer chunk(0.1, 16000);
    for (int i = 0; i < 5; ++i)
        intake.appendMicAudio(chunk.samples, 10.0 + 0.1 * i);
    intake.setTimeOrigin(10.0);
    intake.appendMicAudio(chunk.samples, 10.5);
    const auto queues = intake.take();
    ASSERT_EQ(queues.mic.size(), 6u);
    for (size_t i = 1; i < queues.mic.size(); ++i)
        EXPECT_LT(queues.mic[i - 1].time, queues.mic[i].time) << i;
}

TEST(LiveAudioIntake, MicrophoneTimesNeverRunBackwardsWhenTheOriginArrivesDuringCapture)
{
    // The capture thread keeps delivering while the origin arrives on another thread: the chunks
    // that waited for the origin must still come first.
    for (int round = 0; round < 20; ++round) {
        LiveAudioIntake intake;
        Buffer chunk(0.01, 16000);
        std::atomic<int> delivered{0};
        std::unique_ptr<QThread> capture(QThread::create([&] {
            for (int i = 0; i < 400; ++i) {
                intake.appendMicAudio(chunk.samples, 100.0 + 0.01 * i);
                delivered.store(i + 1);
            }
        }));
        capture->start();
        while (delivered.load() < 200)
            QThread::yieldCurrentThread();
        intake.setTimeOrigin(100.0);
        capture->wait();
        const auto queues = intake.take();
        ASSERT_EQ(queues.mic.size(), 400u);
        for (size_t i = 1; i < queues.mic.size(); ++i)
            ASSERT_LT(queues.mic[i - 1].time, queues.mic[i].time) << "round " << round << ", chunk " << i;
    }
}

TEST(LiveAudioIntake, TrackCapsDropTheOldestAudioAndCountIt)
{
    struct Case {
        std::vector<double> chunks;   // seconds appended in turn
        double queued;
        double dropped;
    };
    const std::vector<Case> cases{
        {{10, 10, 9, 2}, 21, 10},   // 29 s + 2 s: the oldest goes
        {{31}, 0, 31},              // one chunk above the cap goes at once
        {{30}, 30, 0},              // exactly the cap stays
    };
    for (const Case &c : cases) {
        LiveAudioIntake intake;
        double at = 0;
        for (double seconds : c.chunks) {
            Buffer buffer(seconds, 1000);
            intake.appendSystemAudio(buffer.samples, at);
            at += seconds;
        }
        const auto queues = intake.take();
        EXPECT_NEAR(queuedSeconds(queues.system), c.queued, 1e-9);
        EXPECT_NEAR(intake.dropped(), c.dropped, 1e-9);
    }
}

TEST(LiveAudioIntake, SystemTimesAreClampedAndNonFiniteTimesIgnored)
{
    LiveAudioIntake intake;
    Buffer buffer(0.1, 16000);
    intake.appendSystemAudio(buffer.samples, -0.05);
    intake.appendSystemAudio(buffer.samples, std::numeric_limits<double>::infinity());
    intake.appendSystemAudio(buffer.samples, std::numeric_limits<double>::quiet_NaN());
    intake.appendMicAudio(buffer.samples, std::nullopt);   // no host time
    const auto queues = intake.take();
    ASSERT_EQ(queues.system.size(), 1u);
    EXPECT_EQ(queues.system[0].time, 0.0);
    EXPECT_TRUE(queues.mic.empty());
}

TEST(LiveAudioIntake, ChannelsAreAveraged)
{
    const std::vector<float> stereo{1.0f, 0.0f, 0.5f, 0.5f};
    const AudioSamples samples{stereo.data(), 2, 2, 48000};
    EXPECT_EQ(LiveAudioIntake::monoSamples(samples), (std::vector<float>{0.5f, 0.5f}));
    const AudioSamples none{stereo.data(), 0, 2, 48000};
    EXPECT_TRUE(LiveAudioIntake::monoSamples(none).empty());
}

TEST(LiveAudioIntake, TakeEmptiesAndCloseIsFinal)
{
    LiveAudioIntake intake;
    auto empty = intake.take();
    EXPECT_TRUE(empty.system.empty() && empty.mic.empty());
    Buffer buffer(0.1, 16000);
    intake.appendSystemAudio(buffer.samples, 0);
    intake.take();
    EXPECT_TRUE(intake.take().system.empty());

    intake.appendMicAudio(buffer.samples, 5.0);   // waits for the origin
    intake.close();
    intake.appendSystemAudio(buffer.samples, 1);
    intake.setTimeOrigin(4.0);   // recorded, but its replay queues nothing
    intake.appendMicAudio(buffer.samples, 6.0);
    EXPECT_EQ(intake.timeOrigin(), 4.0);
    const auto queues = intake.take();
    EXPECT_TRUE(queues.system.empty());
    EXPECT_TRUE(queues.mic.empty());
}

TEST(LiveResampler, NearSixteenKilohertzPassesThroughUntouched)
{
    LiveResampler resampler;
    const std::vector<float> samples = sine(1000, 16000, 0.1);
    EXPECT_EQ(resampler.resample(samples, 16000.3), samples);
    EXPECT_FALSE(resampler.hasConverter());
    EXPECT_TRUE(resampler.resample({}, 48000).empty());
    EXPECT_TRUE(resampler.resample(samples, 0).empty());
}

TEST(LiveResampler, ChunkedConversionMatchesOneWholeConversion)
{
    const std::vector<float> signal = sine(1000, 48000, 1.0);
    LiveResampler whole;
    const std::vector<float> expected = whole.resample(signal, 48000);

    LiveResampler chunked;
    std::vector<float> joined;
    for (size_t at = 0; at < signal.size(); at += 480) {
        const std::vector<float> chunk(signal.begin() + std::ptrdiff_t(at),
                                       signal.begin() + std::ptrdiff_t(std::min(at + 480, signal.size())));
        const std::vector<float> out = chunked.resample(chunk, 48000);
        joined.insert(joined.end(), out.begin(), out.end());
    }
    ASSERT_GT(expected.size(), 15000u);
    ASSERT_NEAR(double(joined.size()), double(expected.size()), 64);
    const size_t common = std::min(joined.size(), expected.size());
    double worst = 0;
    for (size_t i = 0; i < common; ++i)
        worst = std::max(worst, double(std::abs(joined[i] - expected[i])));
    EXPECT_LT(worst, 1e-3);
    const std::vector<float> middle(joined.begin() + 2000, joined.begin() + 10000);
    EXPECT_EQ(peakFrequency(middle, 16000), 1000);
}

TEST(LiveResampler, ANewInputRateBuildsANewConverterAndResetDropsIt)
{
    LiveResampler resampler;
    resampler.resample(sine(1000, 48000, 0.1), 48000);
    EXPECT_EQ(resampler.inputRate(), 48000);
    const std::vector<float> out = resampler.resample(sine(1000, 44100, 0.5), 44100);
    EXPECT_EQ(resampler.inputRate(), 44100);
    EXPECT_NEAR(double(out.size()), 8000, 64);
    resampler.reset();
    EXPECT_FALSE(resampler.hasConverter());
}
