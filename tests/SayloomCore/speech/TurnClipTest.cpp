#include "speech/ASREngine.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sayloom;

TEST(TurnClip, PaddedTurnsAreClampedToTheFile)
{
    struct Case {
        SpeechTurn turn;
        double padding;
        qint64 sampleCount;
        std::optional<std::pair<qint64, qint64>> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {{0.05, 0.25}, 0.1, 160000, std::pair<qint64, qint64>{0, 5600}},         // start clamped at 0
        {{1.0, 2.0}, 0.0, 160000, std::pair<qint64, qint64>{16000, 32000}},
        {{9.5, 12.0}, 0.2, 160000, std::pair<qint64, qint64>{148800, 160000}},   // end clamped at the file
        {{10.1, 11.0}, 0.1, 160000, std::nullopt},                               // padded start at the end
        {{12.0, 13.0}, 0.0, 160000, std::nullopt},                               // beyond the end
        {{2.0, 1.7}, 0.1, 160000, std::nullopt},                                 // end before start by > 2 × padding
        {{2.0, 1.9}, 0.1, 160000, std::pair<qint64, qint64>{30400, 32000}},      // still a stretch once padded
        {{1.0, 1.0}, 0.0, 160000, std::nullopt},
        {{0.0, 1.0}, 0.0, 0, std::nullopt},                                      // an empty file
        {{nan, 1.0}, 0.0, 160000, std::nullopt},
        {{0.0, inf}, 0.0, 160000, std::nullopt},
        {{0.0, 1e300}, 0.0, 160000, std::nullopt},
        {{1.00001, 2.0}, 0.0, 160000, std::pair<qint64, qint64>{16000, 32000}},  // the fraction is dropped
    };
    for (const Case &c : cases) {
        const auto range = ASREngine::clipRange(c.turn, c.padding, c.sampleCount);
        SCOPED_TRACE(testing::Message() << c.turn.start << "–" << c.turn.end << " ± " << c.padding);
        ASSERT_EQ(range.has_value(), c.expected.has_value());
        if (range) {
            EXPECT_EQ(range->first, c.expected->first);
            EXPECT_EQ(range->end, c.expected->second);
        }
    }
}
