#include "speech/TokenSegmenter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sayloom;
using Token = TokenSegmenter::Token;

namespace {

Token token(const QString &text, double start, double end)
{
    Token t;
    t.text = text;
    t.start = start;
    t.end = end;
    return t;
}

} // namespace

TEST(TokenSegmenter, WithoutTokensTheWholeTextIsOneSegment)
{
    const auto segments = TokenSegmenter::segment(std::nullopt, QStringLiteral("  Добрый день  "), 2.5, 10);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_DOUBLE_EQ(segments[0].start, 10);
    EXPECT_DOUBLE_EQ(segments[0].end, 12.5);
    EXPECT_EQ(segments[0].text, QStringLiteral("Добрый день"));

    EXPECT_TRUE(TokenSegmenter::segment(QList<Token>(), QStringLiteral("  "), 2.5, 10).isEmpty());

    for (const double duration : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
        const auto fallback = TokenSegmenter::segment(std::nullopt, QStringLiteral("да"), duration, 4);
        ASSERT_EQ(fallback.size(), 1);
        EXPECT_DOUBLE_EQ(fallback[0].start, 4);
        EXPECT_DOUBLE_EQ(fallback[0].end, 4);
    }
}

TEST(TokenSegmenter, SentenceEndsBeforeANewWordCut)
{
    const QList<Token> tokens{
        token(QStringLiteral("▁До"), 0.0, 0.2),  token(QStringLiteral("брый"), 0.2, 0.4),
        token(QStringLiteral("▁день"), 0.4, 0.7), token(QStringLiteral("."), 0.7, 0.7),
        token(QStringLiteral("▁Как"), 0.8, 1.0),  token(QStringLiteral("▁дела"), 1.0, 1.3),
    };
    const auto segments = TokenSegmenter::segment(tokens, QStringLiteral("Добрый день. Как дела"), 1.3, 100);
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].text, QStringLiteral("Добрый день."));
    EXPECT_DOUBLE_EQ(segments[0].start, 100.0);
    EXPECT_DOUBLE_EQ(segments[0].end, 100.7);
    EXPECT_EQ(segments[1].text, QStringLiteral("Как дела"));
    EXPECT_DOUBLE_EQ(segments[1].start, 100.8);
    EXPECT_DOUBLE_EQ(segments[1].end, 101.3);
}

TEST(TokenSegmenter, ASentenceEndBeforeAContinuationPieceDoesNotCut)
{
    const QList<Token> tokens{token(QStringLiteral("▁т."), 0, 0.2), token(QStringLiteral("е"), 0.2, 0.3)};
    const auto segments = TokenSegmenter::segment(tokens, QStringLiteral("т.е"), 0.3, 0);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].text, QStringLiteral("т.е"));
}

TEST(TokenSegmenter, APauseOfSixTenthsOfASecondCuts)
{
    struct Case {
        double gap;
        int segments;
    };
    for (const Case c : {Case{0.6, 2}, Case{0.59, 1}, Case{1.5, 2}}) {
        const QList<Token> tokens{token(QStringLiteral("▁раз"), 1.0, 1.5),
                                  token(QStringLiteral("▁два"), 1.5 + c.gap, 2.0 + c.gap)};
        EXPECT_EQ(TokenSegmenter::segment(tokens, QStringLiteral("раз два"), 3, 0).size(), c.segments)
            << "gap " << c.gap;
    }
}

TEST(TokenSegmenter, RunsOfPunctuationAloneGiveWayToTheFallback)
{
    const QList<Token> tokens{token(QStringLiteral("▁."), 0, 0.1), token(QStringLiteral("▁?"), 1.0, 1.1)};
    const auto segments = TokenSegmenter::segment(tokens, QStringLiteral(" ?! "), 2, 3);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].text, QStringLiteral("?!"));
    EXPECT_DOUBLE_EQ(segments[0].start, 3);
    EXPECT_DOUBLE_EQ(segments[0].end, 5);

    // A punctuation run between words gives no segment of its own.
    const QList<Token> mixed{token(QStringLiteral("▁да"), 0, 0.2), token(QStringLiteral("▁…"), 1.0, 1.0),
                             token(QStringLiteral("▁нет"), 2.0, 2.2)};
    const auto words = TokenSegmenter::segment(mixed, QStringLiteral("да … нет"), 3, 0);
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[0].text, QStringLiteral("да"));
    EXPECT_EQ(words[1].text, QStringLiteral("нет"));
}

TEST(TokenSegmenter, WordsJoinPiecesAndKeepPunctuation)
{
    const QList<Token> tokens{token(QStringLiteral("▁При"), 0.1, 0.2), token(QStringLiteral("вет"), 0.2, 0.4),
                              token(QStringLiteral(","), 0.4, 0.4), token(QStringLiteral("▁мир"), 0.6, 0.9)};
    const auto words = TokenSegmenter::words(tokens, 5);
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[0].text, QStringLiteral("Привет,"));
    EXPECT_DOUBLE_EQ(words[0].start, 5.1);
    EXPECT_DOUBLE_EQ(words[0].end, 5.4);
    EXPECT_EQ(words[1].text, QStringLiteral("мир"));
    EXPECT_DOUBLE_EQ(words[1].start, 5.6);
    EXPECT_DOUBLE_EQ(words[1].end, 5.9);

    EXPECT_TRUE(TokenSegmenter::words(std::nullopt, 0).isEmpty());
    // A plain space also begins a word.
    const QList<Token> spaced{token(QStringLiteral(" a"), 0, 1), token(QStringLiteral(" b"), 1, 2)};
    EXPECT_EQ(TokenSegmenter::words(spaced, 0).size(), 2);
}

TEST(TokenSegmenter, JoinedTextCollapsesWhiteSpace)
{
    const QList<Token> tokens{token(QStringLiteral("▁▁a\t"), 0, 0), token(QStringLiteral("\nb▁"), 0, 0)};
    EXPECT_EQ(TokenSegmenter::joinTokens(tokens), QStringLiteral("a b"));
}
