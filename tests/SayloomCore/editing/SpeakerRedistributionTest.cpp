#include "editing/SpeakerRedistribution.h"

#include "recognition/VoiceEmbedding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sayloom;
using namespace sayloom::SpeakerRedistribution;

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float maxDistance = 0.3f;
constexpr float minMargin = 0.03f;
const QList<float> lineVoice = {1, 0};

// A unit vector at (about) cosine distance `distance` from `lineVoice`.
QList<float> atDistance(double distance)
{
    const double cosine = 1 - distance;
    return {float(cosine), float(std::sqrt(1 - cosine * cosine))};
}

QUuid fixed(int n)
{
    return QUuid(n, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

struct PlaceCase {
    const char *what;
    QList<Candidate> candidates;
    std::optional<QUuid> target;
    bool confident;
};

TEST(SpeakerRedistributionTest, PlacementByNearestVoice)
{
    const QList<PlaceCase> cases = {
        {"no candidates", {}, std::nullopt, false},
        {"one near candidate", {{fixed(1), atDistance(0.25)}}, fixed(1), true},
        {"one candidate too far", {{fixed(1), atDistance(0.31)}}, fixed(1), false},
        {"lead of 0.02", {{fixed(1), atDistance(0.22)}, {fixed(2), atDistance(0.20)}}, fixed(2), false},
        {"lead of 0.05", {{fixed(1), atDistance(0.20)}, {fixed(2), atDistance(0.25)}}, fixed(1), true},
        {"equally near", {{fixed(1), atDistance(0.1)}, {fixed(2), atDistance(0.1)}}, fixed(1), false},
        {"another dimension only", {{fixed(1), {1, 0, 0}}}, std::nullopt, false},
        {"another dimension is ignored", {{fixed(1), {1, 0, 0}}, {fixed(2), atDistance(0.25)}}, fixed(2), true},
        {"zero centroid is ignored", {{fixed(1), {0, 0}}, {fixed(2), atDistance(0.25)}}, fixed(2), true},
    };
    for (const PlaceCase &c : cases) {
        const QList<Placement> placements = place({{fixed(9), lineVoice}}, c.candidates, maxDistance, minMargin);
        ASSERT_EQ(placements.size(), 1) << c.what;
        const Placement &placement = placements.first();
        EXPECT_EQ(placement.utteranceID, fixed(9)) << c.what;
        EXPECT_EQ(placement.targetID, c.target) << c.what;
        EXPECT_EQ(placement.confident, c.confident) << c.what;
        if (c.target) {
            const qsizetype index = c.target == fixed(1) ? 0 : 1;
            EXPECT_EQ(placement.distance, VoiceEmbedding::distance(lineVoice, c.candidates[index].centroid)) << c.what;
        } else {
            EXPECT_EQ(placement.distance, infinity) << c.what;
        }
    }
}

TEST(SpeakerRedistributionTest, BothThresholdsAreInclusive)
{
    // The nearer candidate lies at exactly 0, so the lead equals the farther one's distance.
    const QList<Candidate> candidates = {{fixed(1), {1, 0}}, {fixed(2), {3, 4}}};
    const float far = VoiceEmbedding::distance(lineVoice, candidates[1].centroid);
    ASSERT_EQ(VoiceEmbedding::distance(lineVoice, candidates[0].centroid), 0.0f);
    EXPECT_TRUE(place({{fixed(9), lineVoice}}, candidates, 0.0f, far).first().confident);
    EXPECT_FALSE(place({{fixed(9), lineVoice}}, candidates, 0.0f, std::nextafter(far, 1.0f)).first().confident);
    EXPECT_FALSE(place({{fixed(9), lineVoice}}, candidates, -0.1f, far).first().confident);
    const QList<Candidate> onlyFar = {candidates[1]};
    EXPECT_TRUE(place({{fixed(9), lineVoice}}, onlyFar, far, minMargin).first().confident);
    EXPECT_FALSE(place({{fixed(9), lineVoice}}, onlyFar, std::nextafter(far, 0.0f), minMargin).first().confident);
}

TEST(SpeakerRedistributionTest, EveryLineIsPlacedInOrder)
{
    const QList<Candidate> candidates = {{fixed(1), {1, 0}}, {fixed(2), {0, 1}}};
    const QList<Placement> placements =
        place({{fixed(7), {0, 1}}, {fixed(8), {}}, {fixed(9), {1, 0}}}, candidates, maxDistance, minMargin);
    EXPECT_EQ(placements, (QList<Placement>{{fixed(7), fixed(2), 0, true},
                                            {fixed(8), std::nullopt, infinity, false},
                                            {fixed(9), fixed(1), 0, true}}));
    EXPECT_TRUE(place({}, candidates, maxDistance, minMargin).isEmpty());
}

TEST(SpeakerRedistributionTest, WeightedCentroid)
{
    using Pairs = QList<std::pair<QList<float>, double>>;
    EXPECT_EQ(centroid(Pairs{{{1, 0}, 1}, {{0, 1}, 3}}), (QList<float>{0.25f, 0.75f}));
    // Pairs of different lengths add only their common leading elements.
    EXPECT_EQ(centroid(Pairs{{{1, 0, 4}, 1}, {{0, 1}, 3}}), (QList<float>{0.25f, 0.75f, 1}));
    EXPECT_EQ(centroid(Pairs{{{2}, 1}, {{0, 1}, 1}}), (QList<float>{1}));
    // Empty embeddings, weights that are not above 0 (also once made 32-bit) and weights that
    // are not numbers do not count.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(centroid(Pairs{{{}, 5}, {{9, 9}, 0}, {{9, 9}, -1}, {{9, 9}, 1e-50}, {{9, 9}, nan}, {{0, 2}, 2}}),
              (QList<float>{0, 2}));
    EXPECT_FALSE(centroid(Pairs{{{1, 0}, 0}, {{0, 1}, -2}}));
    EXPECT_FALSE(centroid(Pairs{{{}, 1}}));
    EXPECT_FALSE(centroid(Pairs{}));
}

} // namespace
