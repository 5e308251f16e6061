// The synthetic loudspeaker echo of the echo bench: filter, saturation, reverberation, delay and
// level, on hand-made signals.

#include "echo/EchoSimulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace sayloom;

namespace {

// A sine of `seconds` at `hz` and amplitude `level`.
std::vector<float> tone(double seconds, double hz, float level)
{
    std::vector<float> samples(size_t(seconds * EchoSimulator::sampleRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = level * float(std::sin(2 * std::numbers::pi * hz * double(i) / EchoSimulator::sampleRate));
    return samples;
}

// One sample of 1 followed by zeros.
std::vector<float> impulse(size_t length)
{
    std::vector<float> samples(length, 0.0f);
    samples[0] = 1.0f;
    return samples;
}

} // namespace

TEST(EchoSimulator, ScenarioNamesAndLabels)
{
    struct Case {
        EchoSimulator::Config config;
        const char *name;
        const char *label;
    };
    const Case cases[] = {
        {{-6, 40, 0.35, 250, 1.5}, "echo_-6_40_rt0.35_hp250_dr1.5", "-6дБ/40мс"},
        {{-12, 40, 0.35, 250, 1.5}, "echo_-12_40_rt0.35_hp250_dr1.5", "-12дБ/40мс"},
        {{3, 120.4, 0, 100, 0}, "echo_+3_120_rt0.00_hp100_dr0.0", "+3дБ/120мс"},
        // −6 and −6.2 format alike: the bench refuses such a pair.
        {{-6.2, 40, 0.35, 250, 1.5}, "echo_-6_40_rt0.35_hp250_dr1.5", "-6дБ/40мс"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.config.scenarioName(), QString::fromUtf8(c.name));
        EXPECT_EQ(c.config.label(), QString::fromUtf8(c.label));
    }
}

TEST(EchoSimulator, ConfigValidity)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE((EchoSimulator::Config{-6, 40, 0.35, 250, 1.5}.isValid()));
    EXPECT_TRUE((EchoSimulator::Config{-6, -40, 0.35, 250, 1.5}.isValid()));
    EXPECT_FALSE((EchoSimulator::Config{nan, 40, 0.35, 250, 1.5}.isValid()));
    EXPECT_FALSE((EchoSimulator::Config{-6, inf, 0.35, 250, 1.5}.isValid()));
    EXPECT_FALSE((EchoSimulator::Config{-6, 1e300, 0.35, 250, 1.5}.isValid()));
    EXPECT_FALSE((EchoSimulator::Config{-6, 40, 0.35, 250, -inf}.isValid()));
    EXPECT_EQ(EchoSimulator::delaySamples(40), 640);
    EXPECT_EQ(EchoSimulator::delaySamples(-5), 0);
    EXPECT_EQ(EchoSimulator::delaySamples(0.06), 0);   // 0.96 samples, truncated
}

TEST(EchoSimulator, SpeechLevelIgnoresQuietFramesAndPartialFrames)
{
    EXPECT_EQ(EchoSimulator::speechRMS({}), 0);
    EXPECT_EQ(EchoSimulator::speechRMS(std::vector<float>(319, 0.5f)), 0);
    EXPECT_EQ(EchoSimulator::speechRMS(std::vector<float>(3200, 0.0f)), 0);
    // Two loud frames, two frames 50 dB down (ignored) and a partial frame.
    std::vector<float> samples(320 * 4 + 100, 0.5f);
    for (size_t i = 640; i < 1280; ++i)
        samples[i] = 0.5f * 0.00316f;
    EXPECT_NEAR(EchoSimulator::speechRMS(samples), 0.5, 1e-9);
}

TEST(EchoSimulator, ReverberationCombsAndAllpasses)
{
    EXPECT_EQ(EchoSimulator::reverb(impulse(4000), 0), std::vector<float>(4000, 0.0f));
    EXPECT_EQ(EchoSimulator::reverb(impulse(4000), -1), std::vector<float>(4000, 0.0f));
    const std::vector<float> tail = EchoSimulator::reverb(impulse(4000), 0.35);
    ASSERT_EQ(tail.size(), 4000u);
    // At 0 the four combs give 0.25 each: 1, through the allpasses −0.7 · −0.7.
    EXPECT_FLOAT_EQ(tail[0], 0.49f);
    // Each comb repeats after its own delay (475, 593, 657, 699 samples) with its gain; the
    // first allpass spreads the impulse over 80-sample steps and the second over 27.
    const auto combGain = [](double tau) { return float(std::pow(10.0, -3 * tau / 0.35)); };
    EXPECT_NEAR(tail[475], 0.49f * 0.25f * combGain(0.0297), 1e-6f) << "the first comb's repeat";
    for (size_t i : {593u, 657u, 699u})
        EXPECT_GT(std::abs(tail[i]), 0.01f) << i;
    for (size_t i = 1; i < 27; ++i)
        EXPECT_EQ(tail[i], 0.0f) << i;
}

TEST(EchoSimulator, EchoPathDelaysAndSaturates)
{
    // A square wave of ±0.1 through a high-pass at 0 Hz (unity) without reverberation: each
    // sample has the speech level, which the drive maps to tanh(0.45) / tanh(1.5).
    std::vector<float> square(3200);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 20) % 2 ? 0.1f : -0.1f;
    const std::vector<float> driven = EchoSimulator::echoPath(square, 40, 0, 0, 1.5);
    ASSERT_EQ(driven.size(), square.size());
    for (size_t i = 0; i < 640; ++i)
        ASSERT_EQ(driven[i], 0.0f) << i;
    const float expected = std::tanh(0.45f) / std::tanh(1.5f);
    EXPECT_NEAR(expected, 0.466f, 0.001f);
    for (size_t i = 640; i < driven.size(); ++i)
        ASSERT_NEAR(std::abs(driven[i]), expected, 1e-4f) << i;

    // No drive: the filtered signal delayed, without a tail; a negative delay counts as none.
    const std::vector<float> plain = EchoSimulator::echoPath(square, -10, 0, 0, 0);
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_NEAR(plain[i], square[i], 1e-6f) << i;

    // The high-pass removes a low hum and keeps a high tone.
    const std::vector<float> hum = EchoSimulator::echoPath(tone(1, 30, 0.3f), 0, 0, 250, 0);
    const std::vector<float> high = EchoSimulator::echoPath(tone(1, 2000, 0.3f), 0, 0, 250, 0);
    EXPECT_LT(EchoSimulator::speechRMS(hum), 0.3 * 0.707 * 0.1);
    EXPECT_NEAR(EchoSimulator::speechRMS(high), 0.3 * 0.707, 0.02);
}

TEST(EchoSimulator, ApplyMatchesTheLevelAndClips)
{
    const std::vector<float> mic = tone(2, 440, 0.2f);
    const std::vector<float> system = tone(2.5, 1200, 0.05f);
    const EchoSimulator::Config quiet{-20, 40, 0.35, 250, 1.5};
    const std::vector<float> out = EchoSimulator::apply(mic, system, quiet);
    ASSERT_EQ(out.size(), mic.size());   // the shorter input
    std::vector<float> added(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        added[i] = out[i] - mic[i];
    EXPECT_NEAR(EchoSimulator::speechRMS(added) / EchoSimulator::speechRMS(mic), 0.1, 0.001);

    const std::vector<float> loud = EchoSimulator::apply(tone(1, 440, 0.9f), tone(1, 300, 0.9f), {20, 0, 0, 250, 1.5});
    float peak = 0;
    for (float sample : loud)
        peak = std::max(peak, std::abs(sample));
    EXPECT_EQ(peak, 1.0f);

    // A silent or too short system track adds nothing.
    EXPECT_EQ(EchoSimulator::apply(mic, std::vector<float>(mic.size(), 0.0f), quiet), mic);
    const std::vector<float> shortMic(mic.begin(), mic.begin() + 300);
    EXPECT_EQ(EchoSimulator::apply(shortMic, system, quiet), shortMic);
    EXPECT_TRUE(EchoSimulator::apply({}, system, quiet).empty());
}
