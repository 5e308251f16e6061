#include "diarization/NemotronSpans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sayloom;
using namespace sayloom::NemotronSpans;

namespace {

// Probabilities of `slots` slots over `frames` frames with slot `slot` at `value` on [from, to).
std::vector<float> run(int frames, int slots, int slot, int from, int to, float value = 0.9f)
{
    std::vector<float> p(static_cast<std::size_t>(frames) * slots, 0.0f);
    for (int f = from; f < to; ++f)
        p[static_cast<std::size_t>(f) * slots + slot] = value;
    return p;
}

} // namespace

TEST(NemotronSpans, SegmentsTable)
{
    struct Case {
        const char *name;
        std::vector<float> probabilities;
        int frames;
        int slots;
        std::vector<Segment> expected;
    };
    const Case cases[] = {
        {"no frames", {}, 0, 2, {}},
        {"nothing above the threshold", run(50, 2, 0, 0, 50, 0.2f), 50, 2, {}},
        // 20 * 0.01 in single precision is just below 0.2f, 21 frames is the shortest segment.
        {"20 frames are too short", run(40, 1, 0, 5, 25), 40, 1, {}},
        {"21 frames pass", run(40, 1, 0, 5, 26), 40, 1, {{5 * 0.01f, 26 * 0.01f, 0}}},
        {"exactly the threshold is silence", run(40, 1, 0, 0, 40, 0.3f), 40, 1, {}},
        {"speech up to the last frame", run(40, 2, 1, 10, 40), 40, 2, {{10 * 0.01f, 40 * 0.01f, 1}}},
    };
    for (const Case &c : cases) {
        const std::vector<Segment> got = segments(c.probabilities, c.frames, c.slots, 0.3f, 0.2f);
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // A frame count larger than the probabilities is never read past.
    EXPECT_EQ(segments(run(40, 1, 0, 0, 40), 4000, 1, 0.3f, 0.2f).size(), 1u);
    EXPECT_TRUE(segments(run(40, 1, 0, 0, 40), 40, 0, 0.3f, 0.2f).empty());
}

TEST(NemotronSpans, SegmentsSortByStartThenSlot)
{
    std::vector<float> p = run(100, 3, 2, 10, 60);
    for (int f = 10; f < 40; ++f)
        p[f * 3 + 0] = 0.8f;
    for (int f = 0; f < 30; ++f)
        p[f * 3 + 1] = 0.8f;
    const std::vector<Segment> got = segments(p, 100, 3, 0.3f, 0.2f);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].slot, 1);
    EXPECT_EQ(got[1].slot, 0);
    EXPECT_EQ(got[2].slot, 2);
    EXPECT_EQ(got[1].start, got[2].start);
}

TEST(NemotronSpans, SlotSpeechAndSaturation)
{
    EXPECT_TRUE(slotSpeech({}).isEmpty());
    const SlotSpeech speech = slotSpeech({{0, 10, 0}, {20, 25, 0}, {3, 4, 2}});
    EXPECT_DOUBLE_EQ(speech.value(0), 15.0);
    EXPECT_DOUBLE_EQ(speech.value(2), 1.0);
    EXPECT_FALSE(speech.contains(1));

    struct Case {
        SlotSpeech speech;
        int slots;
        bool saturated;
    };
    const Case cases[] = {
        {{}, 1, false},
        {{{0, 20.0}, {1, 20.0}, {2, 20.0}}, 4, false},
        {{{0, 15.0}, {1, 15.0}, {2, 15.0}, {3, 15.0}}, 4, true},
        {{{0, 15.0}, {1, 15.0}, {2, 15.0}, {3, 14.9}}, 4, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isSaturated(c.speech, c.slots, 15.0), c.saturated) << c.speech.size();
}

TEST(NemotronSpans, PiecesTable)
{
    struct Case {
        Segment segment;
        std::vector<Piece> expected;
    };
    const Case cases[] = {
        {{9.5, 21.0, 3}, {{0, 9.5, 10, 3}, {1, 10, 20, 3}, {2, 20, 21, 3}}},
        {{5, 10, 0}, {{0, 5, 10, 0}}},
        {{20, 20, 0}, {}},
        {{595, 605, 1}, {{59, 595, 600, 1}, {60, 600, 605, 1}}},
        {{7, 3, 0}, {}},
        {{std::numeric_limits<double>::quiet_NaN(), 3, 0}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pieces({c.segment}), c.expected) << c.segment.start << "–" << c.segment.end;

    const auto grouped = piecesByWindow(pieces({{9.5, 21, 1}, {12, 13, 0}, {15, 16, 1}}));
    ASSERT_EQ(grouped.size(), 3u);
    const std::vector<Piece> window1{{1, 10, 20, 1}, {1, 12, 13, 0}, {1, 15, 16, 1}};
    EXPECT_EQ(grouped.at(1), window1);
}

TEST(NemotronSpans, MasksMarkFramesAndRemoveOverlap)
{
    // A piece past 9.939375 s into its window is marked only up to frame 588.
    std::vector<SlotMask> got = masks({{2, 25, 30, 1}}, 2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].slot, 1);
    EXPECT_EQ(got[0].mask.size(), 589u);
    const int first = static_cast<int>(std::floor(5.0 / 0.016875));
    EXPECT_EQ(got[0].mask[first - 1], 0.0f);
    EXPECT_EQ(got[0].mask[first], 1.0f);
    EXPECT_EQ(got[0].mask[588], 1.0f);
    EXPECT_EQ(got[0].activeFrames, 589 - first);

    // Two slots in the same frames: cleared in both; the rest of each slot stays.
    got = masks({{0, 0, 2, 3}, {0, 1, 3, 0}}, 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].slot, 0);
    EXPECT_EQ(got[1].slot, 3);
    const int overlapFrom = static_cast<int>(std::floor(1 / 0.016875));
    const int overlapTo = static_cast<int>(std::ceil(2 / 0.016875));
    for (int f = overlapFrom; f < overlapTo; ++f) {
        EXPECT_EQ(got[0].mask[f], 0.0f);
        EXPECT_EQ(got[1].mask[f], 0.0f);
    }
    EXPECT_EQ(got[1].activeFrames, overlapFrom);
    EXPECT_EQ(got[0].activeFrames, static_cast<int>(std::ceil(3 / 0.016875)) - overlapTo);

    // Slots that overlap all the time are left with nothing.
    got = masks({{5, 50, 60, 0}, {5, 50, 60, 1}}, 5);
    EXPECT_EQ(got[0].activeFrames, 0);
    EXPECT_EQ(got[1].activeFrames, 0);
    EXPECT_TRUE(masks({}, 0).empty());
}

TEST(NemotronSpans, WindowAudioTable)
{
    std::vector<float> stretch(500000);
    for (std::size_t i = 0; i < stretch.size(); ++i)
        stretch[i] = static_cast<float>(i);
    // window 3 of a stretch from sample 0: samples 480,000 to 499,999, then 140,000 zeros
    std::vector<float> audio = windowAudio(stretch, 0, 3);
    ASSERT_EQ(audio.size(), 160000u);
    EXPECT_EQ(audio[0], 480000.0f);
    EXPECT_EQ(audio[19999], 499999.0f);
    EXPECT_EQ(audio[20000], 0.0f);
    EXPECT_EQ(audio[159999], 0.0f);
    // a stretch that starts inside the window (offset 9,600,000, window 59 starts at 9,440,000)
    audio = windowAudio(stretch, 9'500'000, 59);
    EXPECT_EQ(audio[59999], 0.0f);
    EXPECT_EQ(audio[60000], 0.0f);  // the stretch's first sample (value 0)
    EXPECT_EQ(audio[60001], 1.0f);
    // windows the stretch does not reach
    EXPECT_EQ(windowAudio(stretch, 0, 4), std::vector<float>(160000, 0.0f));
    EXPECT_EQ(windowAudio(stretch, 1'000'000, 2), std::vector<float>(160000, 0.0f));
    EXPECT_EQ(windowAudio({}, 0, 0), std::vector<float>(160000, 0.0f));
}

TEST(NemotronSpans, UsableEmbeddings)
{
    EXPECT_FALSE(isUsableEmbedding({}));
    EXPECT_FALSE(isUsableEmbedding({0.1f, std::numeric_limits<float>::quiet_NaN()}));
    EXPECT_FALSE(isUsableEmbedding({0.1f, std::numeric_limits<float>::infinity()}));
    EXPECT_FALSE(isUsableEmbedding({0.0f, 0.0f}));
    EXPECT_TRUE(isUsableEmbedding({0.0f, -0.5f}));
}
