#include "recognition/SimilarVoiceSuggestions.h"
#include "recognition/VoiceEmbedding.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sayloom;
using Sample = SimilarVoiceSuggestions::Sample;

namespace {

// A unit vector at cosine distance `distance` from [1, 0, 0] in the plane of its first two axes,
// bent into the third axis by `bend` (so that two lines at one distance can differ otherwise).
QList<float> at(double distance, double bend = 0)
{
    const double c = 1 - distance;
    const double s = std::sqrt(std::max(0.0, 1 - c * c));
    return {float(c), float(s * std::cos(bend)), float(s * std::sin(bend))};
}

QUuid id(int n)
{
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

} // namespace

TEST(SimilarVoiceSuggestions, NothingToCompare)
{
    const QUuid target = id(1);
    EXPECT_TRUE(SimilarVoiceSuggestions::suggestions(target, {}).isEmpty());
    EXPECT_TRUE(SimilarVoiceSuggestions::suggestions(target, {{id(10), target, {}, 5}, {id(11), id(2), {}, 5}}).isEmpty());
    // The chosen participant's only line has no length.
    EXPECT_TRUE(SimilarVoiceSuggestions::suggestions(target, {{id(10), target, {1, 0, 0}, 0}, {id(11), id(2), at(0.1), 5}}).isEmpty());
}

TEST(SimilarVoiceSuggestions, SmallGroupsNeedLessThanAQuarter)
{
    const QUuid target = id(1);
    const QList<Sample> samples{
        {id(10), target, {1, 0, 0}, 4},  {id(11), id(2), at(0.24f), 2}, {id(12), id(3), at(0.25f), 2},
        {id(13), id(4), at(0.30f), 2},   {id(14), id(5), at(0.1f), 0},  {id(15), target, at(0.01f), -1},
    };
    const QList<SimilarVoiceSuggestions::Suggestion> found = SimilarVoiceSuggestions::suggestions(target, samples);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].utteranceID, id(14));   // no length: still tested, nearest first
    EXPECT_EQ(found[1].utteranceID, id(11));
    EXPECT_EQ(found[1].currentSpeakerID, id(2));
    EXPECT_EQ(found[1].distanceToTarget, VoiceEmbedding::distance(at(0.24f), {1, 0, 0}));
}

TEST(SimilarVoiceSuggestions, LargerGroupsNeedTheMarginOverTheirOwnVoiceWithoutTheLine)
{
    // The own participant's other two lines sit so that the leave-one-out centroid lies at a chosen
    // distance from the candidate line.
    struct Case {
        double own;
        bool suggested;
    } cases[] = {{0.36, true}, {0.35, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.own);
        const QUuid target = id(1), other = id(2);
        const QList<float> line = at(0.30);
        // Both other lines equal the vector at distance `own` from the line, on the far side.
        const double angle = std::acos(1 - 0.30) + std::acos(1 - c.own);
        const QList<float> far{float(std::cos(angle)), float(std::sin(angle)), 0};
        const QList<Sample> samples{{id(10), target, {1, 0, 0}, 4}, {id(11), other, line, 2}, {id(12), other, far, 3},
                                    {id(13), other, far, 3}};
        const auto found = SimilarVoiceSuggestions::suggestions(target, samples);
        const bool has = std::any_of(found.cbegin(), found.cend(), [](const auto &s) { return s.utteranceID == id(11); });
        EXPECT_EQ(has, c.suggested);
    }
}

TEST(SimilarVoiceSuggestions, FarLinesNeverAndTiesKeepInputOrder)
{
    const QUuid target = id(1);
    const QList<Sample> samples{{id(10), target, {1, 0, 0}, 4}, {id(11), id(2), at(0.2, 1.0), 1},
                                {id(12), id(3), at(0.2, -1.0), 1}, {id(13), id(4), at(0.45), 1}};
    const auto found = SimilarVoiceSuggestions::suggestions(target, samples);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].distanceToTarget, found[1].distanceToTarget);
    EXPECT_EQ(found[0].utteranceID, id(11));
    EXPECT_EQ(found[1].utteranceID, id(12));
}
