#include "echo/MicEchoGate.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sayloom;
using Interval = MicEchoGate::Interval;
using Ramp = MicEchoGate::Ramp;
using Intervals = QList<Interval>;

namespace {

void expectIntervals(const QList<Interval> &actual, const QList<Interval> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].lower, expected[i].lower, 1e-9) << "interval " << i;
        EXPECT_NEAR(actual[i].upper, expected[i].upper, 1e-9) << "interval " << i;
    }
}

std::optional<MicEchoGate> decodeText(const char *text)
{
    return MicEchoGate::decode(QByteArray(text));
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

TEST(MicEchoGate, Normalisation)
{
    struct Case {
        Intervals input;
        Intervals expected;
    };
    const Case cases[] = {
        {{{3.2, 4}, {2, 3}}, {{2, 3}, {3.2, 4}}},   // a gap of 0.2 s stays
        {{{2, 3}, {3.1, 4}}, {{2, 4}}},
        {{{1, 5}, {2, 3}}, {{1, 5}}},              // inside another
        {{{1, 2}, {2.16, 3}}, {{1, 3}}},           // exactly the gap joins
        {{}, {}},
    };
    for (const Case &c : cases)
        expectIntervals(MicEchoGate::normalized(c.input, MicEchoGate::mergeGap), c.expected);
}

TEST(MicEchoGate, DecodeStoredForm)
{
    struct Case {
        const char *text;
        std::optional<Intervals> expected;
    };
    const Case cases[] = {
        {"[[0.5,1],[1.1,2]]", Intervals{{0.5, 2}}},
        {"[[1,2],[2.1,3]]", Intervals{{1, 3}}},
        {"[[1,2],[2.2,3]]", Intervals{{1, 2}, {2.2, 3}}},
        {"[[3,1],[1,2,3],[4,5]]", Intervals{{4, 5}}},
        {"[[1,2],[3]]", Intervals{{1, 2}}},
        {"[[5,4]]", Intervals{}},
        {"[]", Intervals{}},
        {"[[]]", Intervals{}},
        {"[ [ 2e0 , 3.5E0 ] ]", Intervals{{2, 3.5}}},
        {"[[4,5],[1,2]]", Intervals{{1, 2}, {4, 5}}},   // unsorted text is accepted
        {"[1,2]", std::nullopt},
        {"{}", std::nullopt},
        {"[[1,\"2\"]]", std::nullopt},
        {"[[1,null]]", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
        {"[[1,2]", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<MicEchoGate> gate = decodeText(c.text);
        ASSERT_EQ(gate.has_value(), c.expected.has_value());
        if (gate)
            expectIntervals(gate->open, *c.expected);
    }
    EXPECT_FALSE(MicEchoGate::decode(std::nullopt).has_value());
}

TEST(MicEchoGate, EncodesCompactlyAndReadsBack)
{
    MicEchoGate gate(Intervals{{10, 12.5}, {0.75, 3.4}});
    std::optional<QByteArray> bytes = gate.encoded();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, QByteArray("[[0.75,3.4],[10,12.5]]"));
    EXPECT_EQ(MicEchoGate::decode(bytes), gate);

    EXPECT_EQ(MicEchoGate().encoded(), QByteArray("[]"));
    MicEchoGate tricky;
    tricky.open = {{0.1 + 0.2, 1e21}};   // shortest text that reads back to the same double
    EXPECT_EQ(MicEchoGate::decode(tricky.encoded()), tricky);

    MicEchoGate broken;
    broken.open = {{0, infinity}};
    EXPECT_FALSE(broken.encoded().has_value());
    broken.open = {{notANumber, 1}};
    EXPECT_FALSE(broken.encoded().has_value());
}

TEST(MicEchoGate, FromSpeech)
{
    struct Case {
        Intervals spans;
        Intervals expected;
    };
    const Case cases[] = {
        {{{1.0, 2.0}, {2.5, 3.0}}, {{0.75, 3.4}}},
        {{{0.1, 0.5}}, {{0, 0.9}}},
        {{{0.1, 2}, {2.5, 4}}, {{0, 4.4}}},
        {{{1, 2}, {4, 5}}, {{0.75, 2.4}, {3.75, 5.4}}},
        {{{1, 2}, {3, infinity}, {4, notANumber}, {6, 5}}, {{0.75, 2.4}}},
        {{}, {}},
    };
    for (const Case &c : cases)
        expectIntervals(MicEchoGate::fromSpeech(c.spans).open, c.expected);
    EXPECT_EQ(MicEchoGate::fromSpeech({}).encoded(), QByteArray("[]"));
}

TEST(MicEchoGate, Slice)
{
    MicEchoGate gate(Intervals{{2, 5}});
    expectIntervals(gate.slice(5, 8).open, {});          // touches the window only
    expectIntervals(gate.slice(4, 8).open, {{0, 1}});
    MicEchoGate two(Intervals{{1, 2}, {5, 9}});
    expectIntervals(two.clipped(4, 6).open, {{1, 2}});
    expectIntervals(two.clipped(2, 5).open, {});
    expectIntervals(two.slice(0, 100).open, {{1, 2}, {5, 9}});
}

TEST(MicEchoGate, IsOpenAtBoundsOnly)
{
    MicEchoGate gate(Intervals{{1, 2}, {5, 9}});
    struct Case {
        double t;
        bool open;
    };
    const Case cases[] = {{0.999, false}, {1, true}, {1.5, true}, {2, true}, {2.001, false},
                          {4.999, false}, {5, true}, {9, true},   {9.001, false}, {-1, false}};
    for (const Case &c : cases)
        EXPECT_EQ(gate.isOpen(c.t), c.open) << c.t;
    EXPECT_FALSE(MicEchoGate().isOpen(0));
}

TEST(MicEchoGate, Ramps)
{
    auto expectRamps = [](const QList<Ramp> &actual, const QList<Ramp> &expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (qsizetype i = 0; i < actual.size(); ++i) {
            EXPECT_NEAR(actual[i].start, expected[i].start, 1e-9) << i;
            EXPECT_NEAR(actual[i].duration, expected[i].duration, 1e-9) << i;
            EXPECT_EQ(actual[i].from, expected[i].from) << i;
            EXPECT_EQ(actual[i].to, expected[i].to) << i;
        }
    };
    expectRamps(MicEchoGate(Intervals{{1, 2}, {2.2, 3}}).ramps(),
                {{0.92, 0.08, 0, 1}, {2, 0.08, 1, 0}, {2.12, 0.08, 0, 1}, {3, 0.08, 1, 0}});
    expectRamps(MicEchoGate(Intervals{{0, 1}}).ramps(), {{0, 0, 0, 1}, {1, 0.08, 1, 0}});
    expectRamps(MicEchoGate(Intervals{{0.05, 1}}).ramps(), {{0, 0.05, 0, 1}, {1, 0.08, 1, 0}});
    EXPECT_TRUE(MicEchoGate().ramps().isEmpty());
}

TEST(MicEchoGate, ConcatenatePieces)
{
    using Piece = MicEchoGate::Piece;
    MicEchoGate first(Intervals{{1, 2}});
    std::optional<MicEchoGate> joined = MicEchoGate::concatenated({Piece{first, 0, 10}, Piece{std::nullopt, 10, 5}});
    ASSERT_TRUE(joined);
    expectIntervals(joined->open, {{1, 2}, {10, 15}});

    joined = MicEchoGate::merged({Piece{MicEchoGate(Intervals{{8, 12}}), 0, 10}});
    ASSERT_TRUE(joined);
    expectIntervals(joined->open, {{8, 10}});

    // A gate-less piece of no length contributes nothing; a piece's stretch lands at its offset.
    joined = MicEchoGate::concatenated({Piece{first, 0, 3}, Piece{std::nullopt, 3, 0},
                                        Piece{std::nullopt, 3, notANumber}, Piece{MicEchoGate(Intervals{{0.5, 1}}), 3, 4}});
    ASSERT_TRUE(joined);
    expectIntervals(joined->open, {{1, 2}, {3.5, 4}});

    // Ranges of adjoining pieces closer than the gap join.
    joined = MicEchoGate::concatenated({Piece{MicEchoGate(Intervals{{0, 10}}), 0, 10}, Piece{std::nullopt, 10.1, 5}});
    ASSERT_TRUE(joined);
    expectIntervals(joined->open, {{0, 15.1}});

    EXPECT_FALSE(MicEchoGate::concatenated({Piece{std::nullopt, 0, 10}, Piece{std::nullopt, 10, 5}}).has_value());
    EXPECT_FALSE(MicEchoGate::concatenated({}).has_value());
}

TEST(MicEchoGate, ShiftMovesAndNormalises)
{
    MicEchoGate gate(Intervals{{1, 2}, {5, 6}});
    expectIntervals(gate.shifted(10).open, {{11, 12}, {15, 16}});
    expectIntervals(gate.shifted(-1).open, {{0, 1}, {4, 5}});
}

TEST(MicEchoGate, ConstructorNormalises)
{
    MicEchoGate gate(Intervals{{4, 5}, {1, 2}, {2.1, 3}});
    expectIntervals(gate.open, {{1, 3}, {4, 5}});
    EXPECT_EQ(gate, MicEchoGate(Intervals{{1, 3}, {4, 5}}));
    EXPECT_NE(gate, MicEchoGate());
}
