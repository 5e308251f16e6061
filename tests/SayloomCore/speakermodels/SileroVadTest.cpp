#include "speakermodels/SileroVad.h"

#include "SpeakerTestData.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

// Where the sound of an utterance really starts and ends: espeak-ng pads its output with silence.
std::pair<std::size_t, std::size_t> audibleRange(const std::vector<float> &speech)
{
    std::size_t first = 0;
    std::size_t last = speech.size();
    while (first < speech.size() && std::fabs(speech[first]) < 0.003f)
        ++first;
    while (last > first && std::fabs(speech[last - 1]) < 0.003f)
        --last;
    return {first, last};
}

} // namespace

TEST(SileroVad, FindsTheTurnsOfASpokenDialog)
{
    SileroVad vad(testModelPath(QStringLiteral("silero-vad.bin")));
    const QString lines[] = {QStringLiteral("Hello, can you hear me well?"),
                             QStringLiteral("Yes, perfectly, thank you very much."),
                             QStringLiteral("Then let us begin the meeting.")};
    const QString voices[] = {QStringLiteral("en-us"), QStringLiteral("en+f3"), QStringLiteral("en-us")};
    const double gaps[] = {0.7, 1.2, 0.9, 0.8};  // silence before, between and after the turns

    std::vector<float> dialog(static_cast<std::size_t>(gaps[0] * 16000), 0.0f);
    std::vector<std::pair<double, double>> turns;
    for (int i = 0; i < 3; ++i) {
        const std::vector<float> speech = espeakSpeech(lines[i], voices[i]);
        const auto [first, last] = audibleRange(speech);
        turns.emplace_back(dialog.size() / 16000.0, (dialog.size() + last - first) / 16000.0);
        dialog.insert(dialog.end(), speech.begin() + first, speech.begin() + last);
        dialog.resize(dialog.size() + static_cast<std::size_t>(gaps[i + 1] * 16000), 0.0f);
    }

    SileroVad::Options options;
    options.speechPaddingMs = 0;
    options.minimumSilenceMs = 400;
    const auto segments = vad.speechSegments(dialog.data(), dialog.size(), options);
    ASSERT_EQ(segments.size(), turns.size());
    for (std::size_t i = 0; i < turns.size(); ++i) {
        std::printf("turn %zu: %.3f-%.3f, found %.3f-%.3f\n", i, turns[i].first, turns[i].second, segments[i].start,
                    segments[i].end);
        EXPECT_NEAR(segments[i].start, turns[i].first, 0.05) << "turn " << i;
        // Silero's probability stays above the threshold for the 32 ms chunk after speech stops
        // (measured here: 0.69 and 0.78 on pure silence), so a turn's end can be found up to one
        // chunk later than the start tolerance allows.
        EXPECT_GE(segments[i].end, turns[i].second - 0.05) << "turn " << i;
        EXPECT_LE(segments[i].end, turns[i].second + 0.05 + SileroVad::chunkSamples / 16000.0) << "turn " << i;
    }

    const auto probabilities = vad.speechProbabilities(dialog.data(), dialog.size());
    EXPECT_EQ(probabilities.size(), (dialog.size() + 511) / 512);
    EXPECT_TRUE(vad.speechSegments(dialog.data(), 0).empty());
    const std::vector<float> silence(3 * 16000, 0.0f);
    EXPECT_TRUE(vad.speechSegments(silence.data(), silence.size()).empty());
}
