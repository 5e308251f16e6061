#include "diarization/DiarizedSpan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sayloom;

namespace {

DiarizedSpan span(double start, double end, const QString &id, QList<float> embedding = {})
{
    return {start, end, id, std::move(embedding)};
}

} // namespace

TEST(DiarizedSpans, DominantSpeakerNeedsAPositiveOverlapAndKeepsTheEarlierOnTies)
{
    const QList<DiarizedSpan> touching{span(0, 1, u"A"_qs), span(2, 3, u"B"_qs)};
    EXPECT_EQ(DiarizedSpans::dominantSpeaker(touching, 1, 2), std::nullopt);
    const QList<DiarizedSpan> equal{span(0, 2, u"A"_qs), span(2, 4, u"B"_qs)};
    EXPECT_EQ(DiarizedSpans::dominantSpeaker(equal, 1, 3), u"A"_qs);
    const QList<DiarizedSpan> larger{span(0, 1.5, u"A"_qs), span(1.5, 4, u"B"_qs)};
    EXPECT_EQ(DiarizedSpans::dominantSpeaker(larger, 1, 3), u"B"_qs);
    EXPECT_EQ(DiarizedSpans::dominantSpeaker({}, 0, 10), std::nullopt);
}

TEST(DiarizedSpans, OverlapWeightedEmbeddingKeepsTheFirstLengthAndDividesByAllWeights)
{
    const QList<DiarizedSpan> spans{span(0, 1, u"A"_qs, {1, 1, 1, 1}), span(1, 4, u"B"_qs, {2, 2, 2}),
                                    span(0, 4, u"C"_qs, {}), span(5, 6, u"D"_qs, {9, 9, 9, 9})};
    const auto mean = DiarizedSpans::overlapWeightedEmbedding(spans, 0, 4);
    ASSERT_TRUE(mean.has_value());
    ASSERT_EQ(mean->size(), 4);
    EXPECT_FLOAT_EQ((*mean)[0], (1.0f + 6.0f) / 4.0f);
    EXPECT_FLOAT_EQ((*mean)[3], 1.0f / 4.0f);
    EXPECT_EQ(DiarizedSpans::overlapWeightedEmbedding(spans, 10, 20), std::nullopt);
}

TEST(DiarizedSpans, SampleRangeClipsToTheFileAndRefusesShortOrNonFiniteRanges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        qint64 count;
        double start, end, rate, minimum;
        std::optional<std::pair<qint64, qint64>> expected;
    };
    const Case cases[] = {
        {32000, 0, 1.0, 16000, 1.0, std::make_pair<qint64, qint64>(0, 16000)},
        {32000, 0, 0.9999, 16000, 1.0, std::nullopt},
        {32000, -1, 1.5, 16000, 1.0, std::make_pair<qint64, qint64>(0, 24000)},
        {32000, 1, 5, 16000, 1.0, std::make_pair<qint64, qint64>(16000, 32000)},
        {32000, 1.5, 5, 16000, 1.0, std::nullopt},
        {0, 0, 1, 16000, 1.0, std::nullopt},
        {32000, 0, 1, 0, 1.0, std::nullopt},
        {32000, nan, 1, 16000, 0.0, std::nullopt},
        {32000, 0, inf, 16000, 0.0, std::nullopt},
        {32000, -inf, 1, 16000, 0.0, std::nullopt},
        {32000, 1, 0.5, 16000, 0.0, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DiarizedSpans::sampleRange(c.count, c.start, c.end, c.rate, c.minimum), c.expected)
            << c.start << " " << c.end;
}
