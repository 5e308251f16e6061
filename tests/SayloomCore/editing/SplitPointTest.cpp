#include "TestSupport.h"
#include "VoiceVectors.h"

#include "editing/SplitEditing.h"
#include "editing/SplitPoint.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;
using Span = SplitPoint::Span;
using Boundary = SplitPoint::Boundary;

namespace sayloom::SplitPoint {
void PrintTo(const Boundary &boundary, std::ostream *out)
{
    *out << "(cut " << boundary.cut << ", pause " << boundary.pause << ", aCount " << boundary.aCount << ')';
}
} // namespace sayloom::SplitPoint

namespace {

struct BoundaryCase {
    const char *what;
    QList<Span> spans;
    QList<Boundary> boundaries;
};

TEST(SplitPointTest, Boundaries)
{
    const QList<BoundaryCase> cases = {
        {"three lines with pauses", {{0, 5}, {6, 9}, {9.5, 12}}, {{5, 1, 1}, {9, 0.5, 2}}},
        {"given out of order", {{9.5, 12}, {0, 5}, {6, 9}}, {{5, 1, 1}, {9, 0.5, 2}}},
        {"overlapping lines", {{0, 5}, {2, 8}, {7, 10}}, {{5, 2, 2}}},
        {"the end of the meeting is never a cut", {{0, 10}, {2, 3}}, {}},
        {"a line starting at a cut", {{0, 5}, {5, 8}}, {{5, 0, 1}}},
        {"a cut at 0 is dropped", {{-5, 0}, {1, 2}}, {}},
        {"equal ends count once", {{0, 4}, {1, 4}, {6, 8}}, {{4, 2, 2}}},
        {"one line", {{0, 5}}, {}},
        {"no lines", {}, {}},
    };
    for (const BoundaryCase &c : cases)
        EXPECT_EQ(SplitPoint::boundaries(c.spans), c.boundaries) << c.what;
}

TEST(SplitPointTest, NearestBoundary)
{
    const QList<Span> spans = {{0, 5}, {6, 9}, {9.5, 12}};
    EXPECT_EQ(SplitPoint::nearestBoundary(spans, 0), (Boundary{5, 1, 1}));
    EXPECT_EQ(SplitPoint::nearestBoundary(spans, 8), (Boundary{9, 0.5, 2}));
    EXPECT_EQ(SplitPoint::nearestBoundary(spans, 100), (Boundary{9, 0.5, 2}));
    // Equally near: the earlier cut.
    EXPECT_EQ(SplitPoint::nearestBoundary(spans, 7), (Boundary{5, 1, 1}));
    EXPECT_FALSE(SplitPoint::nearestBoundary({{0, 5}}, 3));
    EXPECT_FALSE(SplitPoint::nearestBoundary({}, 3));
}

constexpr float maxDistance = 0.3f;
constexpr float minMargin = 0.03f;
const QList<float> memberVoice = voiceA;

QUuid lane(int n)
{
    return fixedUuid(n);
}

struct LaneCase {
    const char *what;
    QList<SplitEditing::Lane> lanes;
    QMap<int, QUuid> assigned;
};

TEST(SplitEditingTest, SuggestLanes)
{
    const QList<LaneCase> cases = {
        {"one lane", {{lane(1), {memberVoice}}}, {}},
        {"lead of 0.02", {{lane(1), {atDistance(0.10)}}, {lane(2), {atDistance(0.12)}}}, {}},
        {"lead of 0.10", {{lane(1), {atDistance(0.10)}}, {lane(2), {atDistance(0.20)}}}, {{0, lane(1)}}},
        {"both too far", {{lane(1), {atDistance(0.35)}}, {lane(2), {atDistance(0.60)}}}, {}},
        {"equally near", {{lane(1), {atDistance(0.1)}}, {lane(2), {atDistance(0.1)}}}, {}},
        {"a lane of another dimension is passed over",
         {{lane(1), {{1, 0, 0}}}, {lane(2), {atDistance(0.2)}}, {lane(3), {atDistance(0.9)}}}, {{0, lane(2)}}},
        {"a single measurable lane is judged by distance alone",
         {{lane(1), {{1, 0, 0}}}, {lane(2), {atDistance(0.2)}}}, {{0, lane(2)}}},
        {"no lane measurable", {{lane(1), {{1, 0, 0}}}, {lane(2), {}}}, {}},
        // The mean of (1, 0) and (0, 1) lies 0.29 away: within 0.3 though one print matches exactly.
        {"prints are averaged", {{lane(1), {{1, 0}, {0, 1}, {5, 5, 5}}}, {lane(2), {{0, 1}}}}, {{0, lane(1)}}},
    };
    for (const LaneCase &c : cases)
        EXPECT_EQ(SplitEditing::suggestLanes({{0, memberVoice}}, c.lanes, maxDistance, minMargin), c.assigned) << c.what;

    // The same averaged lane is beyond a maximum of 0.25.
    EXPECT_TRUE(SplitEditing::suggestLanes({{0, memberVoice}}, cases.last().lanes, 0.25f, minMargin).isEmpty());
}

TEST(SplitEditingTest, MembersWithoutEmbeddingsAreSkippedAndLaterOnesWin)
{
    const QList<SplitEditing::Lane> lanes = {{lane(1), {{1, 0}}}, {lane(2), {{0, 1}}}};
    const QList<SplitEditing::Member> members = {
        {4, std::nullopt}, {5, QList<float>{}}, {6, QList<float>{0, 1}}, {7, QList<float>{1, 0}},
        {7, QList<float>{0, 1}}, {8, QList<float>{1, 1}},
    };
    EXPECT_EQ(SplitEditing::suggestLanes(members, lanes, maxDistance, minMargin),
              (QMap<int, QUuid>{{6, lane(2)}, {7, lane(2)}}));
}

} // namespace
