// Cross-talk de-duplication between voices of the other side.

#include "echo/OverlapDedup.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;
using OverlapDedup::Basis;
using OverlapDedup::Line;
using OverlapDedup::Removal;

namespace {

Line line(double start, double end, const QString &text, const QString &speaker,
          std::optional<QList<float>> embedding = std::nullopt)
{
    return {{start, end, text}, speaker, embedding};
}

const QString tenWords = u"сегодня мы обсудим бюджет проекта и сроки поставки нового оборудования"_s;

} // namespace

TEST(OverlapDedup, SameTextOfTwoVoices)
{
    // The same voice is never compared with itself.
    const OverlapDedup::Result same =
        OverlapDedup::run({line(0, 3, u"обсудим бюджет проекта"_s, u"A"_s), line(0, 3, u"обсудим бюджет проекта"_s, u"A"_s)}, {});
    EXPECT_TRUE(same.removals.isEmpty());

    // Two voices, same text, same time, no embeddings: the later line in scan order goes whole.
    const OverlapDedup::Result result =
        OverlapDedup::run({line(0, 3, u"обсудим бюджет проекта"_s, u"A"_s), line(0, 3, u"обсудим бюджет проекта"_s, u"B"_s)}, {});
    ASSERT_EQ(result.removals.size(), 1);
    EXPECT_EQ(result.removals[0], (Removal{0, 1, Basis::length, true, 3}));
    EXPECT_TRUE(result.segments[0]);
    EXPECT_FALSE(result.segments[1]);
    EXPECT_EQ(OverlapDedup::basisText(Basis::length), u"length"_s);
    EXPECT_EQ(OverlapDedup::basisText(Basis::voice), u"voice"_s);
}

TEST(OverlapDedup, ShortLinesRepeatWordByWordWithinSixTenths)
{
    const QList<EchoDedup::Word> other = EchoDedup::words(u"да конечно согласен"_s, 0, 3);   // 0.5, 1.5, 2.5
    struct Case {
        const char *name;
        QString text;
        double start, end;
        bool match;
    };
    const Case cases[] = {
        {"both words within 0.6 s", u"конечно согласен"_s, 1.0, 3.0, true},   // 1.5 and 2.5
        {"one word not said", u"конечно нет"_s, 1.0, 3.0, false},
        {"one word", u"согласен"_s, 2.0, 3.0, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OverlapDedup::linesMatch(EchoDedup::words(c.text, c.start, c.end), other, {}), c.match) << c.name;
    // "согласен" at 3.2 is 0.7 s from 2.5.
    EXPECT_FALSE(OverlapDedup::linesMatch(EchoDedup::words(u"конечно согласен"_s, 1.6, 3.6), other, {}));
    EXPECT_FALSE(OverlapDedup::linesMatch({}, other, {}));
}

TEST(OverlapDedup, RunsNeedAContentWordAndStayTogether)
{
    const OverlapDedup::Params params;
    // Two aligned words, none of four characters: no duplicate.
    EXPECT_FALSE(OverlapDedup::linesMatch(EchoDedup::words(u"да и нет вот так"_s, 0, 5),
                                          EchoDedup::words(u"ну да и всё"_s, 0, 4), params));
    // A run broken by two unaligned words on one side is two runs, each of one word.
    const QList<EchoDedup::Word> a = EchoDedup::words(u"бюджет раз два проекта"_s, 0, 4);
    const QList<EchoDedup::Word> b = EchoDedup::words(u"бюджет проекта сейчас"_s, 0, 3);
    EXPECT_FALSE(OverlapDedup::linesMatch(a, b, params));
    EXPECT_EQ(OverlapDedup::cutMask(a, b, params), QList<bool>(4, false));
    const QList<EchoDedup::Word> c = EchoDedup::words(u"бюджет раз проекта"_s, 0, 3);
    EXPECT_TRUE(OverlapDedup::linesMatch(c, b, params));
    EXPECT_EQ(OverlapDedup::cutMask(c, b, params), (QList<bool>{true, true, true}));
}

TEST(OverlapDedup, TheRepeatedTailIsCut)
{
    // Ten words of voice B, the last three of which voice A says at the same moment in a longer line.
    const Line b = line(0, 10, tenWords, u"B"_s);
    const Line a = line(7, 19, u"поставки нового оборудования а потом мы поговорим о планах на следующий год"_s, u"A"_s);
    const OverlapDedup::Result result = OverlapDedup::run({b, a}, {});
    ASSERT_EQ(result.removals.size(), 1);
    EXPECT_EQ(result.removals[0], (Removal{1, 0, Basis::length, false, 3}));
    ASSERT_TRUE(result.segments[0]);
    EXPECT_EQ(result.segments[0]->text, u"сегодня мы обсудим бюджет проекта и сроки"_s);
    EXPECT_DOUBLE_EQ(result.segments[0]->start, 0);
    EXPECT_DOUBLE_EQ(result.segments[0]->end, 6.5 + 0.5);   // seventh word's time + half a step
    EXPECT_EQ(result.segments[1]->text, a.segment.text);
}

TEST(OverlapDedup, TimeTolerance)
{
    const auto compared = [](double gap) {
        return !OverlapDedup::run({line(0, 3, u"обсудим бюджет проекта"_s, u"A"_s),
                                   line(3 + gap, 6 + gap, u"обсудим бюджет проекта"_s, u"B"_s)},
                                  {.wordWindow = 10})
                    .removals.isEmpty();
    };
    EXPECT_TRUE(compared(0.25));
    EXPECT_FALSE(compared(0.4));
}

TEST(OverlapDedup, TheVoiceDecidesWhenEnoughLinesCarryEmbeddings)
{
    // Voice A sounds like (1, 0), voice B like (0, 1); the duplicate line labelled A sounds like B,
    // and is the longer one, so by length the B line would go.
    QList<Line> lines;
    for (int i = 0; i < 3; ++i) {
        lines.append(line(100 + 10 * i, 102 + 10 * i, u"первая реплика"_s, u"A"_s, QList<float>{1.0f, 0.05f * i}));
        lines.append(line(200 + 10 * i, 202 + 10 * i, u"вторая реплика"_s, u"B"_s, QList<float>{0.05f * i, 1.0f}));
    }
    lines.append(line(0, 4, u"обсудим бюджет проекта сейчас"_s, u"A"_s, QList<float>{0.2f, 1.0f}));
    lines.append(line(0, 3, u"обсудим бюджет проекта"_s, u"B"_s, QList<float>{0.0f, 1.0f}));
    const OverlapDedup::Result result = OverlapDedup::run(lines, {});
    ASSERT_EQ(result.removals.size(), 1);
    EXPECT_EQ(result.removals[0].removed, 6);
    EXPECT_EQ(result.removals[0].kept, 7);
    EXPECT_EQ(result.removals[0].basis, Basis::voice);

    // With two embedded lines per voice the length decides.
    QList<Line> few = lines.mid(4);
    const OverlapDedup::Result byLength = OverlapDedup::run(few, {});
    ASSERT_EQ(byLength.removals.size(), 1);
    EXPECT_EQ(byLength.removals[0].basis, Basis::length);
    EXPECT_EQ(few[byLength.removals[0].removed].speaker, u"B"_s);

    const OverlapDedup::Voice voice(lines, 3);
    EXPECT_EQ(voice.dim, 2);
    EXPECT_EQ(voice.counts.value(u"A"_s), 4);
    EXPECT_FALSE(OverlapDedup::Voice(lines, 5).score(6, u"B"_s));
    EXPECT_GT(*voice.score(6, u"B"_s), 0.0f);
}

TEST(OverlapDedup, ALineRemovedWholeIsNotComparedAgain)
{
    const OverlapDedup::Result result = OverlapDedup::run({line(0, 3, u"обсудим бюджет проекта"_s, u"A"_s),
                                                           line(0, 3, u"обсудим бюджет проекта"_s, u"B"_s),
                                                           line(0, 3, u"обсудим бюджет проекта"_s, u"C"_s)},
                                                          {});
    // A keeps, B goes, then C goes against A; B (gone) is never compared with C.
    EXPECT_EQ(result.removals, (QList<Removal>{{0, 1, Basis::length, true, 3}, {0, 2, Basis::length, true, 3}}));
    EXPECT_TRUE(OverlapDedup::run({}, {}).segments.isEmpty());
}
