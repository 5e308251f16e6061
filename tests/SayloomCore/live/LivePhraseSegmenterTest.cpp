#include "live/LivePhraseSegmenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace sayloom;
using Phrase = LivePhraseSegmenter::Phrase;

namespace {

constexpr size_t frame = 480;
constexpr float quiet = 0.001f;
constexpr float loud = 0.1f;

// Frames of constant magnitude (alternating sign, so the RMS is exactly the level).
void appendFrames(std::vector<float> &out, int count, float level)
{
    for (size_t i = 0; i < size_t(count) * frame; ++i)
        out.push_back((i % 2) ? level : -level);
}

// A stream that begins with a second of quiet (so the noise floor is known), then the pattern.
std::vector<float> stream(const std::vector<std::pair<int, float>> &pattern, int leadFrames = 34)
{
    std::vector<float> out;
    appendFrames(out, leadFrames, quiet);
    for (const auto &[count, level] : pattern)
        appendFrames(out, count, level);
    return out;
}

std::vector<Phrase> pushAll(LivePhraseSegmenter &segmenter, const std::vector<float> &samples, double time = 0)
{
    return segmenter.push(samples, time);
}

} // namespace

TEST(LivePhraseSegmenter, StandardParametersInFrames)
{
    const LivePhraseSegmenter::Params p;
    EXPECT_EQ(p.frames(p.noiseWindow), 133);
    EXPECT_EQ(p.frames(p.endSilence), 17);
    EXPECT_EQ(p.frames(p.maxPhrase), 400);
    EXPECT_EQ(p.frames(p.cutSearch), 100);
    EXPECT_EQ(p.frames(p.preRoll), 10);
    EXPECT_EQ(p.frames(p.postRoll), 7);
}

TEST(LivePhraseSegmenter, VoicedAudioBelowTheMinimumIsNotHandedOn)
{
    struct Case {
        int voicedFrames;
        bool emitted;
    };
    const std::vector<Case> cases{{3, false}, {9, false}, {10, true}, {40, true}};
    for (const Case &c : cases) {
        LivePhraseSegmenter segmenter;
        const auto phrases = pushAll(segmenter, stream({{c.voicedFrames, loud}, {40, quiet}}));
        ASSERT_EQ(phrases.size(), c.emitted ? 1u : 0u) << c.voicedFrames;
        if (c.emitted) {
            // Pre-roll of 10 frames before the voiced run, post-roll of 7 after it.
            EXPECT_NEAR(phrases[0].start, 0.03 * (34 - 10), 1e-9);
            EXPECT_EQ(phrases[0].samples.size(), size_t(10 + c.voicedFrames + 7) * frame);
            EXPECT_NEAR(phrases[0].voiced, 0.03 * c.voicedFrames, 1e-9);
        }
    }
}

TEST(LivePhraseSegmenter, ConstantLevelAndTheFirstFrameAreNeverVoiced)
{
    LivePhraseSegmenter segmenter;
    std::vector<float> constant;
    appendFrames(constant, 200, loud);
    EXPECT_TRUE(pushAll(segmenter, constant).empty());
    EXPECT_FALSE(segmenter.inPhrase());
}

TEST(LivePhraseSegmenter, APhraseOpenedOnTheFirstFramesStartsAtTheStreamStart)
{
    LivePhraseSegmenter segmenter;
    // One quiet frame makes the floor; the loud ones right after open the phrase.
    const auto phrases = pushAll(segmenter, stream({{20, loud}, {30, quiet}}, 1), 5.0);
    ASSERT_EQ(phrases.size(), 1u);
    EXPECT_DOUBLE_EQ(phrases[0].start, 5.0);
    EXPECT_EQ(phrases[0].samples.size(), size_t(1 + 20 + 7) * frame);
}

TEST(LivePhraseSegmenter, ContinuousSpeechIsCutAtTheQuietestFrameOfTheLastThreeSeconds)
{
    LivePhraseSegmenter segmenter;
    // Speech with a short breath (two quiet frames) every 102 frames: never a pause long enough
    // to close the phrase, and the noise floor stays low.
    std::vector<float> samples = stream({});
    const int before = 34;
    for (int block = 0; block < 4; ++block) {
        appendFrames(samples, 100, loud);
        appendFrames(samples, 2, quiet);
    }
    const long long serialBefore = segmenter.phraseSerial();
    const auto phrases = pushAll(segmenter, samples);
    ASSERT_EQ(phrases.size(), 1u);
    // The phrase opened 10 frames before the speech; at 400 frames it is cut at the first quietest
    // frame of the last 100: the third breath.
    const long long start = before - 10;
    const long long cut = before + 2 * 102 + 100;
    EXPECT_NEAR(phrases[0].start, 0.03 * double(start), 1e-9);
    EXPECT_EQ(phrases[0].samples.size(), size_t(cut - start) * frame);
    EXPECT_TRUE(segmenter.inPhrase());
    EXPECT_EQ(segmenter.phraseStartFrame(), cut);
    EXPECT_EQ(segmenter.phraseSerial(), serialBefore + 2);   // opened, then cut
}

TEST(LivePhraseSegmenter, SmallTimingMismatchFollowsTheStreamALargeOneRestartsIt)
{
    struct Case {
        double shift;
        bool restarts;
    };
    for (const Case &c : std::vector<Case>{{0.1, false}, {0.2, true}}) {
        LivePhraseSegmenter segmenter;
        const std::vector<float> first = stream({{30, loud}});
        ASSERT_TRUE(segmenter.push(first, 0).empty());
        ASSERT_TRUE(segmenter.inPhrase());
        const double expected = double(first.size()) / 16000;
        std::vector<float> more;
        appendFrames(more, 5, loud);
        const auto phrases = segmenter.push(more, expected + c.shift);
        if (c.restarts) {
            ASSERT_EQ(phrases.size(), 1u);   // the open phrase was flushed
            EXPECT_EQ(segmenter.origin(), expected + c.shift);
            EXPECT_EQ(segmenter.firstFrame(), 0);
        } else {
            EXPECT_TRUE(phrases.empty());
            EXPECT_NEAR(*segmenter.origin(), c.shift, 1e-9);
        }
    }
}

TEST(LivePhraseSegmenter, FlushClosesWhatIsOpenAndForgetsTheOrigin)
{
    LivePhraseSegmenter segmenter;
    EXPECT_TRUE(segmenter.flush().empty());
    segmenter.push(stream({}), 0);
    EXPECT_TRUE(segmenter.flush().empty());
    EXPECT_FALSE(segmenter.origin());

    segmenter.push(stream({{30, loud}}), 0);
    const auto phrases = segmenter.flush();
    ASSERT_EQ(phrases.size(), 1u);
    EXPECT_EQ(phrases[0].samples.size(), size_t(10 + 30) * frame);
    EXPECT_FALSE(segmenter.inPhrase());
}

TEST(LivePhraseSegmenter, AChunkShorterThanAFrameOnlyWaits)
{
    LivePhraseSegmenter segmenter;
    EXPECT_TRUE(segmenter.push(std::vector<float>(100, loud), 0).empty());
    EXPECT_EQ(segmenter.frameCount(), 0);
    EXPECT_TRUE(segmenter.push({}, 1).empty());
    EXPECT_EQ(segmenter.origin(), 0.0);
}
