#include "VoiceVectors.h"

#include "editing/VoiceChangePoint.h"

#include "recognition/VoiceEmbedding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::VoiceChangePoint;
using namespace sayloom::testing;

namespace {

const QList<float> between = {1, 1}; // 1 − 1/√2 ≈ 0.29 from both voices
const CentroidMap twoVoices = {{u"A"_s, voiceA}, {u"B"_s, voiceB}};
constexpr float infinity = std::numeric_limits<float>::infinity();

Scan scanOf(float jump, QString left, QString right, float leftToOwn, float leftToOther, float rightToOwn, float rightToOther)
{
    return Scan{12.5, jump, std::move(left), std::move(right), leftToOwn, leftToOther, rightToOwn, rightToOther};
}

TEST(VoiceChangePointTest, ConstantsOfThePipeline)
{
    EXPECT_EQ(minJump, 0.6f);
    EXPECT_EQ(margin, 0.08f);
    EXPECT_EQ(minSideSeconds, 1.0);
    EXPECT_EQ(minLineSeconds, 3.0);
    EXPECT_EQ(minWindows, 2);
    EXPECT_EQ(windowSeconds, 1.5);
    EXPECT_EQ(hopSeconds, 0.75);
}

TEST(VoiceChangePointTest, WindowLayoutOfALine)
{
    EXPECT_TRUE(windowLayout(10, 12.99).isEmpty());
    EXPECT_EQ(windowLayout(10, 13), (QList<TimeRange>{{10, 11.5}, {10.75, 12.25}, {11.5, 13}, {12.25, 13}}));
    // The last start must lie more than 0.2 s before the end: 13.0 is not below 13.2 − 0.2.
    EXPECT_EQ(windowLayout(10, 13.2).size(), 4);
    EXPECT_EQ(windowLayout(10, 13.21).size(), 5);
}

TEST(VoiceChangePointTest, ScanFindsTheChangeBetweenTwoVoices)
{
    const QList<Window> windows = {{0, 1.5, voiceA}, {0.75, 2.25, voiceA}, {1.5, 3, voiceB}, {2.25, 3.75, voiceB}};
    const std::optional<Scan> found = scan(windows, twoVoices, minSideSeconds);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (Scan{(2.25 + 1.5) / 2, 1, u"A"_s, u"B"_s, 0, 1, 0, 1}));
    // Windows given out of order are sorted by start first.
    const QList<Window> shuffled = {windows[2], windows[0], windows[3], windows[1]};
    EXPECT_EQ(scan(shuffled, twoVoices, minSideSeconds), found);
}

TEST(VoiceChangePointTest, ScanIgnoresUnusableWindowsAndNeedsTwoOfEach)
{
    const QList<Window> withUnusable = {{0, 1.5, voiceA}, {1, 1, voiceB}, {1.2, 2.7, {}}, {1.5, 3, voiceB}, {3, 2, voiceB}};
    const std::optional<Scan> found = scan(withUnusable, twoVoices, minSideSeconds);
    ASSERT_TRUE(found);
    EXPECT_DOUBLE_EQ(found->time, 1.5);
    EXPECT_EQ(found->leftSpeaker, u"A"_s);
    EXPECT_EQ(found->rightSpeaker, u"B"_s);

    EXPECT_FALSE(scan({{0, 1.5, voiceA}, {1, 1, voiceB}, {1.2, 2.7, {}}}, twoVoices, minSideSeconds));
    EXPECT_FALSE(scan({}, twoVoices, minSideSeconds));
    // However large the jump, one centroid gives nothing.
    EXPECT_FALSE(scan({{0, 1.5, voiceA}, {1.5, 3, voiceB}}, {{u"A"_s, voiceA}}, minSideSeconds));
    EXPECT_FALSE(scan({{0, 1.5, voiceA}, {1.5, 3, voiceB}}, {}, minSideSeconds));
}

TEST(VoiceChangePointTest, ABoundaryWithATooShortSideIsPassedOver)
{
    // The largest jump (A to B, 1.0) has only 0.9 s before it; the next boundary (B to between,
    // about 0.29) is taken instead.
    const QList<Window> shortFirst = {{0, 0.9, voiceA}, {0.9, 2.0, voiceB}, {2.0, 3.0, between}};
    const std::optional<Scan> found = scan(shortFirst, twoVoices, minSideSeconds);
    ASSERT_TRUE(found);
    EXPECT_DOUBLE_EQ(found->time, 2.0);
    EXPECT_FLOAT_EQ(found->jump, VoiceEmbedding::distance(voiceB, between));

    // With 1.0 s before it the largest jump qualifies.
    const QList<Window> longEnough = {{0, 1.0, voiceA}, {1.0, 2.0, voiceB}, {2.0, 3.0, between}};
    ASSERT_TRUE(scan(longEnough, twoVoices, minSideSeconds));
    EXPECT_DOUBLE_EQ(scan(longEnough, twoVoices, minSideSeconds)->time, 1.0);
    EXPECT_EQ(scan(longEnough, twoVoices, minSideSeconds)->jump, 1.0f);

    // No boundary with both sides long enough.
    EXPECT_FALSE(scan({{0, 0.9, voiceA}, {0.9, 1.8, voiceB}}, twoVoices, minSideSeconds));
}

TEST(VoiceChangePointTest, OfEqualJumpsTheEarliestWinsAndAnInfiniteJumpBeatsAll)
{
    const QList<Window> twice = {{0, 1, voiceA}, {1, 2, voiceB}, {2, 3, voiceA}};
    const std::optional<Scan> found = scan(twice, twoVoices, minSideSeconds);
    ASSERT_TRUE(found);
    EXPECT_DOUBLE_EQ(found->time, 1.0);

    // A window of another dimension meets its neighbours at an infinite distance.
    const QList<Window> mixed = {{0, 1, voiceA}, {1, 2, voiceB}, {2, 3, {1, 0, 0}}, {3, 4, voiceB}};
    const std::optional<Scan> infinite = scan(mixed, twoVoices, minSideSeconds);
    ASSERT_TRUE(infinite);
    EXPECT_DOUBLE_EQ(infinite->time, 2.0);
    EXPECT_EQ(infinite->jump, infinity);
}

TEST(VoiceChangePointTest, SidesAreWeightedMeansOfTheirWindows)
{
    // The left side is 1 s of A and 3 s of B: its mean is (0.25, 0.75).
    // B to C (distance 2) is the largest jump, so the change falls between the second and third window.
    const QList<Window> windows = {{0, 1, voiceA}, {1, 4, voiceB}, {4, 5, {0, -1}}, {5, 6, {0, -1}}};
    const CentroidMap centroids = {{u"A"_s, voiceA}, {u"B"_s, voiceB}, {u"C"_s, {0, -1}}};
    const std::optional<Scan> found = scan(windows, centroids, minSideSeconds);
    ASSERT_TRUE(found);
    const QList<float> leftMean = {0.25f, 0.75f};
    EXPECT_DOUBLE_EQ(found->time, 4.0);
    EXPECT_EQ(found->leftSpeaker, u"B"_s);
    EXPECT_EQ(found->rightSpeaker, u"C"_s);
    EXPECT_EQ(found->leftToOwn, VoiceEmbedding::distance(leftMean, voiceB));
    EXPECT_EQ(found->leftToOther, VoiceEmbedding::distance(leftMean, {0, -1}));
    EXPECT_EQ(found->rightToOwn, 0.0f);
    EXPECT_EQ(found->rightToOther, 2.0f);
}

TEST(VoiceChangePointTest, NearestCentroidTiesResolveInKeyOrder)
{
    const CentroidMap twins = {{u"Б"_s, voiceA}, {u"А"_s, voiceA}, {u"В"_s, voiceB}};
    const std::optional<Scan> found = scan({{0, 1.5, voiceA}, {1.5, 3, voiceB}}, twins, minSideSeconds);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->leftSpeaker, u"А"_s);
    // A side that no centroid can be measured against takes the first key at +infinity.
    const std::optional<Scan> unmeasured =
        scan({{0, 1.5, {1, 0, 0}}, {1.5, 3, {0, 1, 0}}}, twoVoices, minSideSeconds);
    ASSERT_TRUE(unmeasured);
    EXPECT_EQ(unmeasured->leftSpeaker, u"A"_s);
    EXPECT_EQ(unmeasured->leftToOwn, infinity);
}

struct ProposalCase {
    const char *what;
    Scan scan;
    bool proposed;
};

TEST(VoiceChangePointTest, ProposalTestThresholds)
{
    const float aboveJump = std::nextafter(minJump, 1.0f);
    const float belowMargin = std::nextafter(margin, 0.0f);
    const QList<ProposalCase> cases = {
        {"clear change", scanOf(0.9f, u"A"_s, u"B"_s, 0.1f, 0.5f, 0.1f, 0.5f), true},
        {"jump equal to the least jump", scanOf(minJump, u"A"_s, u"B"_s, 0, 1, 0, 1), false},
        {"jump just above it", scanOf(aboveJump, u"A"_s, u"B"_s, 0, 1, 0, 1), true},
        {"same voice on both sides", scanOf(0.9f, u"A"_s, u"A"_s, 0, 1, 0, 1), false},
        {"left lead equal to the margin", scanOf(0.9f, u"A"_s, u"B"_s, 0, margin, 0, 1), true},
        {"right lead equal to the margin", scanOf(0.9f, u"A"_s, u"B"_s, 0, 1, 0, margin), true},
        {"left lead just below it", scanOf(0.9f, u"A"_s, u"B"_s, 0, belowMargin, 0, 1), false},
        {"right lead just below it", scanOf(0.9f, u"A"_s, u"B"_s, 0, 1, 0, belowMargin), false},
        {"lead that is not a number", scanOf(0.9f, u"A"_s, u"B"_s, infinity, infinity, 0, 1), false},
        {"infinite lead", scanOf(0.9f, u"A"_s, u"B"_s, 0.2f, infinity, 0, 1), true},
        {"infinite jump", scanOf(infinity, u"A"_s, u"B"_s, 0, 1, 0, 1), true},
    };
    for (const ProposalCase &c : cases) {
        const std::optional<Proposal> result = proposal(c.scan, minJump, margin);
        EXPECT_EQ(result.has_value(), c.proposed) << c.what;
        if (result) {
            EXPECT_EQ(*result, (Proposal{c.scan.time, c.scan.leftSpeaker, c.scan.rightSpeaker, c.scan.jump})) << c.what;
        }
    }
}

TEST(VoiceChangePointTest, ProposalFromWindows)
{
    const QList<Window> windows = {{0, 1.5, voiceA}, {0.75, 2.25, voiceA}, {1.5, 3, voiceB}, {2.25, 3.75, voiceB}};
    EXPECT_EQ(proposal(windows, twoVoices, minJump, minSideSeconds, margin),
              (Proposal{1.875, u"A"_s, u"B"_s, 1.0f}));
    // The least jump of the harness is its own: a jump of 1 is not above 1.
    EXPECT_FALSE(proposal(windows, twoVoices, 1.0f, minSideSeconds, margin));
    EXPECT_FALSE(proposal(windows, twoVoices, minJump, 3.5, margin));
    // Both halves nearest to one voice: no proposal, but a relabel target.
    const QList<Window> leaning = {{0, 1.5, voiceB}, {1.5, 3, {0.2f, 1}}};
    EXPECT_FALSE(proposal(leaning, twoVoices, 0.1f, minSideSeconds, margin));
}

TEST(VoiceChangePointTest, RelabelTarget)
{
    EXPECT_EQ(relabelTarget(scanOf(0.2f, u"B"_s, u"B"_s, 0, 1, 0, 1), u"A"_s), u"B"_s);
    EXPECT_FALSE(relabelTarget(scanOf(0.2f, u"B"_s, u"B"_s, 0, 1, 0, 1), u"B"_s));
    EXPECT_FALSE(relabelTarget(scanOf(0.9f, u"A"_s, u"B"_s, 0, 1, 0, 1), u"C"_s));
}

struct CutCase {
    const char *what;
    QString text;
    double start;
    double end;
    double cutTime;
    std::optional<TextCut> cut;
};

TEST(VoiceChangePointTest, SplitTextAtAWordStart)
{
    const QString four = u"раз два три четыре"_s; // 18 characters, words at 0, 4, 8, 12
    const QString decomposedShort = u"мои\u0306"_s;
    const QString thumbWithTone = u"\U0001F44D\U0001F3FD"_s;
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    // 10 characters (20 UTF-16 units); words at 0, 4, 6, 8.
    const QString unicode = decomposedShort + u" " + thumbWithTone + u" " + family + u" е\u0308ж";
    const QList<CutCase> cases = {
        {"four words cut in the middle", four, 10, 28, 19, TextCut{18, u"раз два"_s, u"три четыре"_s}},
        {"four words cut near the end", four, 10, 28, 27, std::nullopt},
        {"cut at the line's start", four, 10, 28, 10, std::nullopt},
        {"cut before the line's start", four, 10, 28, 2, std::nullopt},
        {"three words", u"раз два три"_s, 10, 28, 19, std::nullopt},
        {"empty text", QString(), 10, 28, 19, std::nullopt},
        {"line without length", four, 10, 10, 10, std::nullopt},
        {"line ending before it starts", four, 28, 10, 19, std::nullopt},
        // Target 8 lies as near to the word at 6 as to the one at 10: the earlier wins.
        {"equal distances", u"аа бб ввв г д е"_s, 0, 15, 8, TextCut{6, u"аа бб"_s, u"ввв г д е"_s}},
        // 0.28125 × 16 = 4.5 rounds away from zero to 5, nearest to the word at 6; rounding to
        // even would aim at 4 and leave one word in the head.
        {"half rounds away from zero", u"аа бб вв гг дддд"_s, 0, 16, 4.5, TextCut{6, u"аа бб"_s, u"вв гг дддд"_s}},
        {"cut after the line's end", four, 10, 28, 40, std::nullopt},
        {"offsets in characters", unicode, 0, 10, 6, TextCut{6, decomposedShort + u" " + thumbWithTone, family + u" е\u0308ж"}},
        {"line breaks are white space", u"раз\nдва\nтри\nчетыре"_s, 10, 28, 19, TextCut{18, u"раз\nдва"_s, u"три\nчетыре"_s}},
    };
    for (const CutCase &c : cases) {
        const std::optional<TextCut> cut = splitText(c.text, c.start, c.end, c.cutTime);
        EXPECT_EQ(cut.has_value(), c.cut.has_value()) << c.what;
        if (cut && c.cut) {
            EXPECT_DOUBLE_EQ(cut->time, c.cut->time) << c.what;
            EXPECT_EQ(cut->head, c.cut->head) << c.what;
            EXPECT_EQ(cut->tail, c.cut->tail) << c.what;
        }
    }
}

} // namespace
