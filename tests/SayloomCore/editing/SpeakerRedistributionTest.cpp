#include "TestSupport.h"
#include "VoiceVectors.h"

#include "editing/SpeakerRedistribution.h"

#include "recognition/VoiceEmbedding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sayloom;
using namespace sayloom::SpeakerRedistribution;
using namespace sayloom::testing;

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float maxDistance = 0.3f;
constexpr float minMargin = 0.03f;
const QList<float> lineVoice = voiceA;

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
        {"one near candidate", {{fixedUuid(1), atDistance(0.25)}}, fixedUuid(1), true},
        {"one candidate too far", {{fixedUuid(1), atDistance(0.31)}}, fixedUuid(1), false},
        {"lead of 0.02", {{fixedUuid(1), atDistance(0.22)}, {fixedUuid(2), atDistance(0.20)}}, fixedUuid(2), false},
        {"lead of 0.05", {{fixedUuid(1), atDistance(0.20)}, {fixedUuid(2), atDistance(0.25)}}, fixedUuid(1), true},
        {"equally near", {{fixedUuid(1), atDistance(0.1)}, {fixedUuid(2), atDistance(0.1)}}, fixedUuid(1), false},
        {"another dimension only", {{fixedUuid(1), {1, 0, 0}}}, std::nullopt, false},
        {"another dimension is ignored", {{fixedUuid(1), {1, 0, 0}}, {fixedUuid(2), atDistance(0.25)}}, fixedUuid(2), true},
        {"zero centroid is ignored", {{fixedUuid(1), {0, 0}}, {fixedUuid(2), atDistance(0.25)}}, fixedUuid(2), true},
    };
    for (const PlaceCase &c : cases) {
        const QList<Placement> placements = place({{fixedUuid(9), lineVoice}}, c.candidates, maxDistance, minMargin);
        ASSERT_EQ(placements.size(), 1) << c.what;
        const Placement &placement = placements.first();
        EXPECT_EQ(placement.utteranceID, fixedUuid(9)) << c.what;
        EXPECT_EQ(placement.targetID, c.target) << c.what;
        EXPECT_EQ(placement.confident, c.confident) << c.what;
        if (c.target) {
            const qsizetype index = c.target == fixedUuid(1) ? 0 : 1;
            EXPECT_EQ(placement.distance, VoiceEmbedding::distance(lineVoice, c.candidates[index].centroid)) << c.what;
        } else {
            EXPECT_EQ(placement.distance, infinity) << c.what;
        }
    }
}

TEST(SpeakerRedistributionTest, BothThresholdsAreInclusive)
{
    // The nearer candidate lies at exactly 0, so the lead equals the farther one's distance.
    const QList<Candidate> candidates = {{fixedUuid(1), {1, 0}}, {fixedUuid(2), {3, 4}}};
    const float far = VoiceEmbedding::distance(lineVoice, candidates[1].centroid);
    ASSERT_EQ(VoiceEmbedding::distance(lineVoice, candidates[0].centroid), 0.0f);
    EXPECT_TRUE(place({{fixedUuid(9), lineVoice}}, candidates, 0.0f, far).first().confident);
    EXPECT_FALSE(place({{fixedUuid(9), lineVoice}}, candidates, 0.0f, std::nextafter(far, 1.0f)).first().confident);
    EXPECT_FALSE(place({{fixedUuid(9), lineVoice}}, candidates, -0.1f, far).first().confident);
    const QList<Candidate> onlyFar = {candidates[1]};
    EXPECT_TRUE(place({{fixedUuid(9), lineVoice}}, onlyFar, far, minMargin).first().confident);
    EXPECT_FALSE(place({{fixedUuid(9), lineVoice}}, onlyFar, std::nextafter(far, 0.0f), minMargin).first().confident);
}

TEST(SpeakerRedistributionTest, EveryLineIsPlacedInOrder)
{
    const QList<Candidate> candidates = {{fixedUuid(1), {1, 0}}, {fixedUuid(2), {0, 1}}};
    const QList<Placement> placements =
        place({{fixedUuid(7), {0, 1}}, {fixedUuid(8), {}}, {fixedUuid(9), {1, 0}}}, candidates, maxDistance, minMargin);
    EXPECT_EQ(placements, (QList<Placement>{{fixedUuid(7), fixedUuid(2), 0, true},
                                            {fixedUuid(8), std::nullopt, infinity, false},
                                            {fixedUuid(9), fixedUuid(1), 0, true}}));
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
