#include "VoiceVectors.h"

#include "editing/VoiceChangePoint.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::VoiceChangePoint;
using namespace sayloom::testing;

namespace {


// Two windows that both sound like `voice`.
QList<Window> soundingLike(const QList<float> &voice)
{
    return {{0, 1.5, voice}, {1.5, 3, voice}};
}

QString sameKey(const QString &label)
{
    return label;
}

TEST(WholeLineRelabelsTest, CentroidsAreDurationWeightedPerVoice)
{
    const QList<Block> blocks = {
        {u"A"_s, 1, voiceA},
        {u"A"_s, 3, voiceB},
        {u"B"_s, 2, QList<float>{0, 2, 7}},
        {u"B"_s, 2, QList<float>{2}}, // shorter: adds to the first element only
        {u"C"_s, 5, std::nullopt},
        {u"C"_s, 5, QList<float>{}},
    };
    const CentroidMap centroids = VoiceChangePoint::centroids(blocks);
    EXPECT_EQ(centroids, (CentroidMap{{u"A"_s, {0.25f, 0.75f}}, {u"B"_s, {1, 1, 3.5f}}}));
}

TEST(WholeLineRelabelsTest, ABlockWithoutLengthWeighsOneHundredthOfASecond)
{
    const QList<Block> blocks = {{u"A"_s, 0, voiceA}, {u"A"_s, 0.01, voiceB}, {u"B"_s, -4, voiceB}};
    EXPECT_EQ(VoiceChangePoint::centroids(blocks), (CentroidMap{{u"A"_s, {0.5f, 0.5f}}, {u"B"_s, voiceB}}));
}

TEST(WholeLineRelabelsTest, ALineSoundingLikeAnotherVoiceMovesToIt)
{
    const QList<Block> blocks = {{u"A"_s, 2, voiceA}, {u"A"_s, 2, voiceA}, {u"B"_s, 2, voiceB}, {u"B"_s, 2, voiceB}};
    const QMap<int, QList<Window>> windows = {{1, soundingLike(voiceB)}, {2, soundingLike(voiceB)}};
    EXPECT_EQ(wholeLineRelabels(blocks, windows, sameKey, minSideSeconds), (QMap<int, QString>{{1, u"B"_s}}));
    // A line whose halves lean to its own voice is not proposed, nor one with too short sides.
    EXPECT_TRUE(wholeLineRelabels(blocks, {{2, soundingLike(voiceB)}}, sameKey, minSideSeconds).isEmpty());
    EXPECT_TRUE(wholeLineRelabels(blocks, windows, sameKey, 1.6).isEmpty());
    EXPECT_TRUE(wholeLineRelabels(blocks, {}, sameKey, minSideSeconds).isEmpty());
    // Line indices outside the blocks are skipped.
    EXPECT_TRUE(wholeLineRelabels(blocks, {{4, soundingLike(voiceB)}, {-1, soundingLike(voiceB)}}, sameKey, minSideSeconds)
                    .isEmpty());
}

TEST(WholeLineRelabelsTest, AVoiceNeverLosesItsLastLine)
{
    // Both lines of A sound like B: only the lower index moves.
    const QList<Block> blocks = {{u"A"_s, 2, voiceA}, {u"B"_s, 2, voiceB}, {u"A"_s, 2, voiceA}};
    const QMap<int, QList<Window>> windows = {{2, soundingLike(voiceB)}, {0, soundingLike(voiceB)}};
    EXPECT_EQ(wholeLineRelabels(blocks, windows, sameKey, minSideSeconds), (QMap<int, QString>{{0, u"B"_s}}));
}

TEST(WholeLineRelabelsTest, NothingWithOnlyOneMeasurableVoice)
{
    const QList<Block> blocks = {{u"A"_s, 2, voiceA}, {u"A"_s, 2, voiceA}, {u"B"_s, 2, std::nullopt}};
    EXPECT_TRUE(wholeLineRelabels(blocks, {{0, soundingLike(voiceB)}}, sameKey, minSideSeconds).isEmpty());
}

TEST(WholeLineRelabelsTest, ALineOfAVoiceWithoutCentroidIsNotScanned)
{
    const QList<Block> blocks = {{u"A"_s, 2, voiceA}, {u"B"_s, 2, voiceB}, {u"C"_s, 2, std::nullopt}, {u"C"_s, 2, std::nullopt}};
    EXPECT_TRUE(wholeLineRelabels(blocks, {{2, soundingLike(voiceB)}}, sameKey, minSideSeconds).isEmpty());
}

TEST(WholeLineRelabelsTest, LabelsOfOneKeyArePooled)
{
    // "B1" and "B2" are one voice; its centroid pools both, and a move to it names the label with
    // the most lines.
    const auto byKey = [](const QString &label) { return label.left(1); };
    const QList<Block> blocks = {
        {u"A1"_s, 2, voiceA}, {u"A1"_s, 2, voiceA}, {u"B2"_s, 2, voiceB}, {u"B1"_s, 2, QList<float>{0.2f, 1}}, {u"B2"_s, 2, voiceB},
    };
    EXPECT_EQ(wholeLineRelabels(blocks, {{0, soundingLike(voiceB)}}, byKey, minSideSeconds), (QMap<int, QString>{{0, u"B2"_s}}));

    // Of equal counts, the label that sorts first.
    const QList<Block> even = {{u"A1"_s, 2, voiceA}, {u"A1"_s, 2, voiceA}, {u"Bz"_s, 2, voiceB}, {u"Ba"_s, 2, voiceB}};
    EXPECT_EQ(wholeLineRelabels(even, {{0, soundingLike(voiceB)}}, byKey, minSideSeconds), (QMap<int, QString>{{0, u"Ba"_s}}));

    // A line of "B1" that sounds like the pooled B stays: its key is B.
    EXPECT_TRUE(wholeLineRelabels(blocks, {{3, soundingLike(voiceB)}}, byKey, minSideSeconds).isEmpty());
}

TEST(WholeLineRelabelsTest, TheKeyFunctionRunsOncePerLabel)
{
    QStringList asked;
    const auto key = [&asked](const QString &label) {
        asked.append(label);
        return label;
    };
    const QList<Block> blocks = {{u"A"_s, 2, voiceA}, {u"B"_s, 2, voiceB}, {u"A"_s, 2, voiceA}, {u"B"_s, 2, voiceB}};
    wholeLineRelabels(blocks, {{0, soundingLike(voiceB)}}, key, minSideSeconds);
    asked.sort();
    EXPECT_EQ(asked, (QStringList{u"A"_s, u"B"_s}));
}

TEST(WholeLineRelabelsTest, LimitRelabels)
{
    const QStringList labels = {u"A"_s, u"A"_s, u"B"_s};
    // 0 leaves A one line; 1 would take A's last; 2 is taken since B gained a line from 0.
    EXPECT_EQ(limitRelabels({{0, u"B"_s}, {1, u"B"_s}, {2, u"A"_s}}, labels), (QMap<int, QString>{{0, u"B"_s}, {2, u"A"_s}}));
    EXPECT_EQ(limitRelabels({{2, u"A"_s}}, labels), (QMap<int, QString>{}));
    EXPECT_EQ(limitRelabels({{3, u"A"_s}, {-1, u"A"_s}}, labels), (QMap<int, QString>{}));
    EXPECT_EQ(limitRelabels({}, labels), (QMap<int, QString>{}));
}

TEST(WholeLineRelabelsTest, ReembedLayout)
{
    const ReembedLayout empty = reembedLayout({}, {});
    EXPECT_TRUE(empty.ranges.isEmpty());
    EXPECT_TRUE(empty.head.isEmpty());
    EXPECT_TRUE(empty.tail.isEmpty());
    EXPECT_TRUE(empty.whole.isEmpty());

    const ReembedLayout one = reembedLayout({{4, {10, 12, 15}}}, {{2, {3, 5}}});
    EXPECT_EQ(one.ranges, (QList<TimeRange>{{10, 12}, {12, 15}, {3, 5}}));
    EXPECT_EQ(one.head, (QMap<int, int>{{4, 0}}));
    EXPECT_EQ(one.tail, (QMap<int, int>{{4, 1}}));
    EXPECT_EQ(one.whole, (QMap<int, int>{{2, 2}}));

    const ReembedLayout several = reembedLayout({{7, {30, 31, 33}}, {1, {0, 2, 4}}}, {{9, {40, 41}}, {0, {-1, 0}}});
    EXPECT_EQ(several.ranges, (QList<TimeRange>{{0, 2}, {2, 4}, {30, 31}, {31, 33}, {-1, 0}, {40, 41}}));
    EXPECT_EQ(several.head, (QMap<int, int>{{1, 0}, {7, 2}}));
    EXPECT_EQ(several.tail, (QMap<int, int>{{1, 1}, {7, 3}}));
    EXPECT_EQ(several.whole, (QMap<int, int>{{0, 4}, {9, 5}}));
}

} // namespace
