// Text-level echo removal and its windows confirmed by the caller, on hand-made transcripts.

#include "echo/EchoDedup.h"

#include "EchoTestLines.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;
using EchoDedup::Word;
using sayloom::testing::syntheticWord;

namespace {

TranscriptSegment line(double start, double end, const QString &text)
{
    return {start, end, text};
}

// One system word each second from `start`, long and distinct.
QList<TranscriptSegment> wordEverySecond(double start, int count, int firstWord)
{
    QList<TranscriptSegment> lines;
    for (int i = 0; i < count; ++i)
        lines.append(line(start + i, start + i + 1, syntheticWord(firstWord + i)));
    return lines;
}

QList<TranscriptSegment> shifted(QList<TranscriptSegment> lines, double by)
{
    for (TranscriptSegment &l : lines) {
        l.start += by;
        l.end += by;
    }
    return lines;
}

QList<Word> wordsOf(const QList<TranscriptSegment> &lines)
{
    QList<Word> result;
    for (const TranscriptSegment &l : lines)
        result += EchoDedup::words(l.text, l.start, l.end);
    return result;
}

void expectSegments(const QList<TranscriptSegment> &actual, const QList<TranscriptSegment> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_DOUBLE_EQ(actual[i].start, expected[i].start) << i;
        EXPECT_DOUBLE_EQ(actual[i].end, expected[i].end) << i;
        EXPECT_EQ(actual[i].text, expected[i].text) << i;
    }
}

const QString tenWords = u"яблоко груша слива дерево камень облако солнце ветер море река"_s;

} // namespace

TEST(EchoDedupWords, TokensShareTheSegmentAndKeepTheirSlots)
{
    const QList<Word> words = EchoDedup::words(u"Привет, как дела?"_s, 10.0, 13.0);
    ASSERT_EQ(words.size(), 3);
    EXPECT_EQ(words[0].raw, u"Привет,"_s);
    EXPECT_EQ(words[0].norm, u"привет"_s);
    EXPECT_DOUBLE_EQ(words[0].time, 10.5);
    EXPECT_TRUE(words[0].stem);
    EXPECT_EQ(words[1].norm, u"как"_s);
    EXPECT_DOUBLE_EQ(words[1].time, 11.5);
    EXPECT_FALSE(words[1].stem);
    EXPECT_EQ(words[2].norm, u"дела"_s);
    EXPECT_DOUBLE_EQ(words[2].time, 12.5);

    // A dash yields no word but keeps its slot.
    const QList<Word> dashed = EchoDedup::words(u"да — нет"_s, 0, 3);
    ASSERT_EQ(dashed.size(), 2);
    EXPECT_DOUBLE_EQ(dashed[0].time, 0.5);
    EXPECT_DOUBLE_EQ(dashed[1].time, 2.5);

    EXPECT_EQ(EchoDedup::normalize(u"Ёлка"_s), EchoDedup::normalize(u"елка"_s));
    EXPECT_EQ(EchoDedup::normalize(u"«Из-за» 2024!"_s), u"изза2024"_s);
    EXPECT_TRUE(EchoDedup::words(u" \t "_s, 0, 1).isEmpty());
    // A segment whose end is before its start puts every word at its start.
    EXPECT_DOUBLE_EQ(EchoDedup::words(u"один два"_s, 5, 4)[1].time, 5.0);
}

TEST(EchoDedupLag, TenPairsAtAStableLagAreNeeded)
{
    const QList<TranscriptSegment> system = wordEverySecond(0, 10, 0);
    const QList<Word> systemWords = wordsOf(system);
    EXPECT_DOUBLE_EQ(EchoDedup::estimateLag(wordsOf(shifted(system, 0.42)), systemWords, 3.0), 0.4);
    EXPECT_DOUBLE_EQ(EchoDedup::estimateLag(wordsOf(shifted(system.mid(0, 9), 0.42)), systemWords, 3.0), 0.0);
    EXPECT_NEAR(EchoDedup::estimateLag(wordsOf(shifted(system, -0.3)), systemWords, 3.0), -0.3, 1e-12);
    // Beyond the largest lag nothing votes.
    EXPECT_DOUBLE_EQ(EchoDedup::estimateLag(wordsOf(shifted(system, 3.5)), systemWords, 3.0), 0.0);
}

TEST(EchoDedupClean, TableOfSegments)
{
    struct Case {
        const char *name;
        QList<TranscriptSegment> mic;
        QList<TranscriptSegment> system;
        EchoDedup::Params params;
        QList<TranscriptSegment> expected;
        qint64 removed, dropped, trimmed;
    };
    EchoDedup::Params noGaps;
    noGaps.maxGapInRun = 0;
    EchoDedup::Params noGapsRetimed = noGaps;
    noGapsRetimed.retimeByAnchors = true;
    const QList<TranscriptSegment> retimeSystem{line(0.8, 1.0, u"яблоко"_s), line(0.9, 1.1, u"груша"_s),
                                                line(3.5, 3.7, u"слива"_s)};
    const Case cases[] = {
        {"three echoed words, two of them content: dropped",
         {line(10, 13, u"привет отличная погода"_s)}, {line(10, 13, u"привет отличная погода"_s)}, {}, {}, 3, 1, 0},
        {"one aligned content word is no run: unchanged",
         {line(0, 3, u"да да отлично"_s)}, {line(2, 3, u"отлично"_s)}, {}, {line(0, 3, u"да да отлично"_s)}, 0, 0, 0},
        {"a short segment repeated word by word within 0.6 s (out of order): removed",
         {line(0, 1.2, u"ну хорошо"_s)}, {line(0.3, 0.9, u"хорошо ну"_s)}, {}, {}, 2, 1, 0},
        {"a short segment with only its short word repeated: unchanged",
         {line(0, 2, u"ну хорошо"_s)}, {line(0, 1, u"ну"_s)}, {}, {line(0, 2, u"ну хорошо"_s)}, 0, 0, 0},
        {"the first three of ten words removed: trimmed",
         {line(0, 10, tenWords)}, {line(0, 3, u"яблоко груша слива"_s)}, {},
         {line(3.0, 10, u"дерево камень облако солнце ветер море река"_s)}, 3, 0, 1},
        {"eight of ten words removed: too few kept, dropped",
         {line(0, 10, tenWords)}, {line(0, 8, u"яблоко груша слива дерево камень облако солнце ветер"_s)}, {}, {},
         10, 1, 0},
        {"without re-timing a word two seconds off breaks the run",
         {line(0, 6, u"яблоко груша слива"_s)}, retimeSystem, noGaps, {line(0, 6, u"яблоко груша слива"_s)}, 0, 0, 0},
        {"re-timed onto its neighbours' anchors the word is aligned",
         {line(0, 6, u"яблоко груша слива"_s)}, retimeSystem, noGapsRetimed, {}, 3, 1, 0},
        {"no system words: unchanged", {line(0, 2, u"ну хорошо"_s)}, {}, {}, {line(0, 2, u"ну хорошо"_s)}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const EchoDedup::Result result = EchoDedup::apply(c.mic, c.system, c.params, 0.0);
        expectSegments(result.segments, c.expected);
        EXPECT_EQ(result.removedWords, c.removed);
        EXPECT_EQ(result.droppedSegments, c.dropped);
        EXPECT_EQ(result.trimmedSegments, c.trimmed);
        EXPECT_DOUBLE_EQ(result.lag, 0.0);
    }
}

TEST(EchoDedupClean, RetimingMovesTheLostWordBetweenItsAnchors)
{
    const QList<Word> mic = EchoDedup::words(u"яблоко груша слива"_s, 0, 6);
    const QList<Word> system = wordsOf({line(0.8, 1.0, u"яблоко"_s), line(0.9, 1.1, u"груша"_s), line(3.5, 3.7, u"слива"_s)});
    const EchoDedup::Alignment alignment = EchoDedup::align(mic, system, 0, 1.5);
    EXPECT_EQ(EchoDedup::matchMask(mic, system, 0, 1.5), (QList<bool>{true, false, true}));
    const QList<Word> retimed = EchoDedup::retime(mic, alignment, system, 0);
    EXPECT_DOUBLE_EQ(retimed[0].time, 0.9);
    EXPECT_DOUBLE_EQ(retimed[1].time, 0.9 + (3.6 - 0.9) / 2);
    EXPECT_DOUBLE_EQ(retimed[2].time, 3.6);
    EXPECT_EQ(EchoDedup::matchMask(retimed, system, 0, 1.5), (QList<bool>{true, true, true}));
    // Before the first anchor and after the last, words move with the nearest anchor.
    const QList<Word> longer = EchoDedup::words(u"вот яблоко груша слива тут"_s, 0, 5);
    const QList<Word> moved = EchoDedup::retime(longer, EchoDedup::align(longer, system, 0, 1.5), system, 0);
    EXPECT_DOUBLE_EQ(moved[0].time, longer[0].time + (0.9 - longer[1].time));
    EXPECT_DOUBLE_EQ(moved[4].time, longer[4].time + (3.6 - longer[3].time));
}

TEST(EchoDedupClean, RunsAreSplitByGapsLargerThanOne)
{
    const QList<Word> words = EchoDedup::words(u"раз два отлично три хорошо пять шесть"_s, 0, 7);
    QList<bool> aligned(7, false);
    aligned[2] = aligned[4] = true;
    EXPECT_EQ(EchoDedup::removalMask(aligned, words, {}), (QList<bool>{false, false, true, true, true, false, false}));
    aligned[4] = false;
    aligned[5] = true;
    EXPECT_EQ(EchoDedup::removalMask(aligned, words, {}), QList<bool>(7, false));
}

TEST(EchoDedupWindows, BoundsMergeAShortTail)
{
    struct Case {
        double lastWord;
        QList<std::pair<double, double>> windows;
    };
    const Case cases[] = {
        {500, {{0, 240}, {240, 500.001}}},
        {620, {{0, 240}, {240, 480}, {480, 620.001}}},
        {100, {{0, 100.001}}},   // shorter than half a window: still one window
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lastWord);
        const QList<Word> system = EchoDedup::words(syntheticWord(1), c.lastWord - 0.5, c.lastWord + 0.5);
        const auto [verdicts, lag] = EchoDedup::detectWindows({}, system, {}, {});
        ASSERT_EQ(verdicts.size(), c.windows.size());
        for (qsizetype i = 0; i < verdicts.size(); ++i) {
            EXPECT_DOUBLE_EQ(verdicts[i].start, c.windows[i].first);
            EXPECT_DOUBLE_EQ(verdicts[i].end, c.windows[i].second);
        }
    }
    EXPECT_TRUE(EchoDedup::detectWindows({}, {}, {}, {}).first.isEmpty());
}

TEST(EchoDedupWindows, TriggeringNeedsProbesShareAndLag)
{
    struct Case {
        const char *name;
        int probes;
        int copied;
        double copyShift;
        bool triggered;
    };
    const Case cases[] = {
        {"29 probes, all repeated", 29, 29, 0.1, false},
        {"30 probes, 6 repeated (a share of 0.2)", 30, 6, 0.1, true},
        {"30 probes, 5 repeated", 30, 5, 0.1, false},
        {"30 probes, 10 repeated at +0.1 s", 30, 10, 0.1, true},
        {"30 probes, all repeated at -0.3 s", 30, 30, -0.3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TranscriptSegment> system = wordEverySecond(10, c.probes, 0);
        const QList<Word> mic = wordsOf(shifted(system.mid(0, c.copied), c.copyShift));
        const auto [verdicts, lag] = EchoDedup::detectWindows(mic, wordsOf(system), {}, {});
        ASSERT_EQ(verdicts.size(), 1);
        EXPECT_EQ(verdicts[0].probes, c.probes);
        EXPECT_EQ(verdicts[0].hits, c.copied);
        EXPECT_EQ(verdicts[0].triggered, c.triggered);
    }
}

TEST(EchoDedupWindows, OverlapWithTriggeredWindows)
{
    const QList<EchoDedup::WindowVerdict> windows{{0, 240, 40, 20, false}, {240, 480, 40, 20, true}};
    EXPECT_FALSE(EchoDedup::overlapsTriggered(230, 240, windows));   // ends where the window starts
    EXPECT_TRUE(EchoDedup::overlapsTriggered(240, 240, windows));    // zero length at its start
    EXPECT_TRUE(EchoDedup::overlapsTriggered(470, 490, windows));
    EXPECT_FALSE(EchoDedup::overlapsTriggered(480, 490, windows));
    EXPECT_FALSE(EchoDedup::overlapsTriggered(250, 260, {{240, 480, 40, 20, false}}));
}

TEST(EchoDedupWindows, OnlyConfirmedWindowsAreCleaned)
{
    // Two windows of 240 s, both full of the other side's words repeated 0.1 s later, and a line
    // of the owner that repeats the other side word for word outside every window's copies.
    const QList<TranscriptSegment> system = wordEverySecond(10, 200, 0) + wordEverySecond(250, 200, 300);
    QList<TranscriptSegment> mic = shifted(system, 0.1);
    std::sort(mic.begin(), mic.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    const EchoDedup::Params params = EchoDedup::Params::retimedByAnchors();

    const EchoDedup::GatedResult all = EchoDedup::applyGated(mic, system, params, {});
    EXPECT_EQ(all.triggeredWindows().size(), 2);
    EXPECT_TRUE(all.segments.isEmpty());
    EXPECT_EQ(all.droppedSegments, 400);

    QList<double> asked;
    const EchoDedup::GatedResult first = EchoDedup::applyGated(mic, system, params, {}, [&](const auto &window) {
        asked.append(window.start);
        return window.start == 0;
    });
    EXPECT_EQ(asked, (QList<double>{0, 240}));
    ASSERT_EQ(first.windows.size(), 2);
    EXPECT_TRUE(first.windows[0].triggered);
    EXPECT_FALSE(first.windows[1].triggered);
    EXPECT_EQ(first.windows[1].probes, 200);
    // The lines of the rejected window stay as they were, those overlapping the first go.
    ASSERT_EQ(first.segments.size(), 200);
    EXPECT_DOUBLE_EQ(first.segments.first().start, 250.1);
    EXPECT_EQ(first.removedWords, 200);

    const EchoDedup::GatedResult none = EchoDedup::applyGated(mic, system, params, {}, [](const auto &) { return false; });
    expectSegments(none.segments, mic);
    EXPECT_EQ(none.removedWords, 0);
    EXPECT_TRUE(none.triggeredWindows().isEmpty());
}
