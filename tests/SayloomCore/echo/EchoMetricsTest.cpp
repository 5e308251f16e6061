// Scoring a microphone transcript against the owner's reference and the other side's transcript.

#include "echo/EchoDedup.h"
#include "echo/EchoMetrics.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;
using EchoMetrics::Score;

namespace {

// One word whose time is exactly `time`.
TranscriptSegment word(double time, const QString &text)
{
    return {time - 0.5, time + 0.5, text};
}

} // namespace

TEST(EchoMetrics, ReferenceAgainstItselfKeepsEveryWord)
{
    const QList<TranscriptSegment> gold{
        {0, 2, u"бюджет проекта бюджет"_s},   // two equal words pair one to one
        {3, 4, u"квартал"_s},
        {3, 4, u"квартал"_s},                  // the same word at the same time
    };
    const Score score = EchoMetrics::score(gold, gold, {word(1, u"сервер"_s)});
    EXPECT_EQ(score, (Score{5, 1, 5, 5, 0, 0, 0}));
    EXPECT_EQ(score.ownerKeptPercent(), 100);
    EXPECT_EQ(score.extraPer100(), 0);
}

TEST(EchoMetrics, EmptyTranscripts)
{
    const QList<TranscriptSegment> gold{word(1, u"бюджет"_s), word(2, u"проекта"_s)};
    const QList<TranscriptSegment> system{word(1, u"сервер"_s)};
    const Score empty = EchoMetrics::score({}, gold, system);
    EXPECT_EQ(empty, (Score{2, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(empty.ownerKeptPercent(), 0);
    const Score nothing = EchoMetrics::score({}, {}, {});
    EXPECT_EQ(nothing, Score{});
    EXPECT_EQ(nothing.ownerKeptPercent(), 100);
    EXPECT_EQ(nothing.extraPer100(), 0);
    EXPECT_EQ(nothing.exactPer100(), 0);
    EXPECT_EQ(nothing.distortedPer100(), 0);
}

TEST(EchoMetrics, PairingWindowAndFallThrough)
{
    // The reference word "бюджет" at 10 s; the scored word at 10 + offset; a system word
    // "бюджет" at `systemAt`, or none.
    struct Case {
        double offset;
        std::optional<double> systemAt;
        Score expected;
    };
    const Case cases[] = {
        {2.5, std::nullopt, {1, 0, 1, 1, 0, 0, 0}},   // 2.5 s away still pairs
        {-2.5, std::nullopt, {1, 0, 1, 1, 0, 0, 0}},
        {2.6, 12.6, {1, 1, 1, 0, 1, 0, 0}},           // no pairing: echo of the nearby system word
        {2.6, 15.2, {1, 1, 1, 0, 0, 1, 0}},           // system word 2.6 s away: not echo, nothing near
        {0.9, std::nullopt, {1, 0, 1, 1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        QList<TranscriptSegment> system;
        if (c.systemAt)
            system.append(word(*c.systemAt, u"бюджет"_s));
        EXPECT_EQ(EchoMetrics::score({word(10 + c.offset, u"бюджет"_s)}, {word(10, u"бюджет"_s)}, system),
                  c.expected)
            << c.offset;
    }
    // An unmatched word within 1 s of a reference word is churn; beyond, another leak.
    const QList<TranscriptSegment> gold{word(10, u"бюджет"_s)};
    EXPECT_EQ(EchoMetrics::score({word(11, u"таблица"_s)}, gold, {}), (Score{1, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(EchoMetrics::score({word(11.1, u"таблица"_s)}, gold, {}), (Score{1, 0, 1, 0, 0, 1, 0}));
}

TEST(EchoMetrics, OneReferenceWordPairsOnce)
{
    const QList<TranscriptSegment> gold{word(10, u"бюджет"_s)};
    // The second copy finds the word paired: no system word, a reference word within 1 s: churn.
    EXPECT_EQ(EchoMetrics::score({word(10, u"бюджет"_s), word(10.5, u"бюджет"_s)}, gold, {}),
              (Score{1, 0, 2, 1, 0, 0, 1}));
    // With the same word on the system side, the second copy is echo; one system word explains
    // several scored words.
    EXPECT_EQ(EchoMetrics::score({word(10, u"бюджет"_s), word(10.5, u"бюджет"_s), word(11, u"бюджет"_s)}, gold,
                                 {word(10.2, u"бюджет"_s)}),
              (Score{1, 1, 3, 1, 2, 0, 0}));
    // The nearest free reference word pairs; on equal distance the earlier one.
    const QList<TranscriptSegment> two{word(9, u"бюджет"_s), word(11, u"бюджет"_s)};
    EXPECT_EQ(EchoMetrics::score({word(10, u"бюджет"_s), word(12, u"бюджет"_s)}, two, {}),
              (Score{2, 0, 2, 2, 0, 0, 0}));
}

TEST(EchoMetrics, StemsMatchOnlyWhenBothHaveOne)
{
    const QList<EchoDedup::Word> a = EchoDedup::words(u"проекта"_s, 0, 1);
    const QList<EchoDedup::Word> b = EchoDedup::words(u"проекту"_s, 0, 1);
    ASSERT_TRUE(a.first().stem && b.first().stem);
    ASSERT_EQ(*a.first().stem, *b.first().stem);
    EXPECT_EQ(EchoMetrics::score({word(10, u"проекту"_s)}, {word(10, u"проекта"_s)}, {}), (Score{1, 0, 1, 1, 0, 0, 0}));
    // Three letters: no stem, so only the same normalised form matches.
    EXPECT_EQ(EchoMetrics::score({word(10, u"дом"_s)}, {word(10, u"дома"_s)}, {}), (Score{1, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(EchoMetrics::score({word(10, u"Ёж"_s)}, {word(10, u"еж"_s)}, {}), (Score{1, 0, 1, 1, 0, 0, 0}));
}

TEST(EchoMetrics, FiguresAndTotals)
{
    Score a{10, 20, 12, 8, 3, 1, 0};
    const Score b{30, 20, 30, 29, 1, 0, 0};
    a += b;
    EXPECT_EQ(a, (Score{40, 40, 42, 37, 4, 1, 0}));
    EXPECT_DOUBLE_EQ(a.ownerKeptPercent(), 92.5);
    EXPECT_DOUBLE_EQ(a.extraPer100(), 12.5);
    EXPECT_DOUBLE_EQ(a.exactPer100(), 10);
    EXPECT_DOUBLE_EQ(a.distortedPer100(), 2.5);
}
