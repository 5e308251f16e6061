#include "speakermodels/KaldiFilterbank.h"

#include "SpeakerTestData.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

// torchaudio computes the filterbank in single precision and we compute frames in double, so the
// two differ by single-precision rounding of the power spectrum: ~1e-6 in the log of a bin that
// holds much energy, up to 3e-4 (measured) in bins far below the loudest of their frame, which
// inherit the rounding of the large ones. A wrong window, pre-emphasis or bin edge costs 1e-2 or more.
constexpr double logTolerance = 1e-3;

struct FilterbankCase {
    const char *name;
    QString audio;
    KaldiFilterbank::Window window;
    const char *reference;
};

class KaldiFilterbankTorchaudio : public ::testing::TestWithParam<int> {};

std::vector<FilterbankCase> cases()
{
    return {
        {"jfk hamming", testModelPath(QStringLiteral("jfk.wav")), KaldiFilterbank::Window::hamming, "fbank.jfk.hamming"},
        {"espeak hamming", speakerFixture(QStringLiteral("espeak.wav")), KaldiFilterbank::Window::hamming,
         "fbank.espeak.hamming"},
        {"espeak povey", speakerFixture(QStringLiteral("espeak.wav")), KaldiFilterbank::Window::povey,
         "fbank.espeak.povey"},
    };
}

} // namespace

TEST_P(KaldiFilterbankTorchaudio, MatchesKaldiFbankOnSpeech)
{
    const FilterbankCase c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    const auto references = readReferences(speakerFixture(QStringLiteral("references.gguf")));
    const ReferenceTensor &expected = references.at(c.reference);
    const WavAudio audio = readWav(c.audio);
    ASSERT_EQ(audio.sampleRate, 16000);

    KaldiFilterbank::Options options;
    options.window = c.window;
    options.waveformScale = 32768.0f;
    const KaldiFilterbank filterbank(options);
    const std::vector<float> features = filterbank.compute(audio.samples.data(), audio.samples.size());

    ASSERT_EQ(filterbank.frameCount(audio.samples.size()), static_cast<std::size_t>(expected.shape[1]));
    ASSERT_EQ(expected.shape[0], 80);
    const double error = maxAbsoluteDifference(features, expected.values);
    std::printf("filterbank %s: max |log difference| %.3g\n", c.name, error);
    EXPECT_LT(error, logTolerance);
}

INSTANTIATE_TEST_SUITE_P(Speech, KaldiFilterbankTorchaudio, ::testing::Range(0, 3));

TEST(KaldiFilterbank, FrameCountsFollowSnipEdges)
{
    const KaldiFilterbank filterbank;
    const std::pair<std::size_t, std::size_t> table[] = {
        {0, 0}, {399, 0}, {400, 1}, {559, 1}, {560, 2}, {160000, 998},
    };
    for (const auto &[samples, frames] : table)
        EXPECT_EQ(filterbank.frameCount(samples), frames) << samples << " samples";
    std::vector<float> none(399, 0.1f);
    EXPECT_TRUE(filterbank.compute(none.data(), none.size()).empty());
}

TEST(KaldiFilterbank, SilenceGivesTheEnergyFloorAndMeanNormalisationCentres)
{
    // Digital silence: every bin is log(float epsilon), as Kaldi floors it.
    const std::vector<float> silence(16000, 0.0f);
    const KaldiFilterbank plain;
    for (float value : plain.compute(silence.data(), silence.size()))
        ASSERT_FLOAT_EQ(value, std::log(std::numeric_limits<float>::epsilon()));

    KaldiFilterbank::Options options;
    options.subtractMean = true;
    options.waveformScale = 32768.0f;
    const KaldiFilterbank centred(options);
    const std::vector<float> speech = espeakSpeech(QStringLiteral("One two three."));
    const std::vector<float> features = centred.compute(speech.data(), speech.size());
    const std::size_t frames = centred.frameCount(speech.size());
    ASSERT_GT(frames, 50u);
    for (int b = 0; b < 80; ++b) {
        double sum = 0.0;
        for (std::size_t t = 0; t < frames; ++t)
            sum += features[t * 80 + b];
        EXPECT_NEAR(sum / frames, 0.0, 1e-4) << "bin " << b;
    }
}
