#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "interfacekit/SpeakerTimelineLayout.h"
#include "records/Speaker.h"
#include "records/Utterance.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using Span = SpeakerTimelineLayout::Span;

TEST(SpeakerTimelineLayout, SpansAreCutAtTheNextStartAndTheTotal)
{
    const struct {
        const char *what;
        QList<std::pair<double, double>> lines;
        double total;
        QList<Span> spans;
    } cases[] = {
        {"nothing", {}, 10, {}},
        {"overlap cut", {{0, 10}, {5, 8}}, 20, {{0, 0, 5}, {1, 5, 8}}},
        {"end before start", {{4, 2}}, 20, {}},
        {"equal starts: the later line keeps the length", {{3, 5}, {3, 6}}, 20, {{1, 3, 6}}},
        {"sorted by start, stable", {{5, 6}, {1, 2}}, 20, {{1, 1, 2}, {0, 5, 6}}},
        {"last cut at the total", {{0, 1}, {0.05, 3}}, SpeakerTimelineLayout::effectiveTotal(0), {{0, 0, 0.05}, {1, 0.05, 0.1}}},
        {"negative starts stay", {{-1, 1}}, 20, {{0, -1, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SpeakerTimelineLayout::spans(c.lines, c.total), c.spans);
    }
    EXPECT_EQ(SpeakerTimelineLayout::effectiveTotal(0), 0.1);
    EXPECT_EQ(SpeakerTimelineLayout::effectiveTotal(0.1), 0.1);
    EXPECT_EQ(SpeakerTimelineLayout::effectiveTotal(5), 5);
}

TEST(SpeakerTimelineLayout, PositionsMapToTimesAndBlocks)
{
    const QList<TimelineBlock> blocks = {{0, 5, SpeakerColor::palette(1), QStringLiteral("Анна")},
                                         {5, 8, SpeakerColor::palette(2), QStringLiteral("Борис")}};
    EXPECT_EQ(SpeakerTimelineLayout::time(40, 100, 20), 8);
    EXPECT_EQ(SpeakerTimelineLayout::time(-5, 100, 20), 0);
    EXPECT_EQ(SpeakerTimelineLayout::time(500, 100, 20), 20);
    EXPECT_EQ(SpeakerTimelineLayout::time(50, 0, 20), 0);
    // The boundary belongs to the next block; the end of the last one is silence.
    EXPECT_EQ(SpeakerTimelineLayout::hover(25, 100, 20, blocks).name, QStringLiteral("Борис"));
    EXPECT_EQ(SpeakerTimelineLayout::hover(40, 100, 20, blocks), (TimelineHover{QStringLiteral("Тишина"), SpeakerColor::secondary(), 8}));
    EXPECT_EQ(SpeakerTimelineLayout::hover(10, 100, 20, blocks).color, SpeakerColor::palette(1));
}

TEST(TimelineBlockCache, RebuildsOnlyWhenItsKeyChanges)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(QStringLiteral("Анна"));
    anna.setIsNamed(true);
    anna.setColorIndex(4);
    const Meeting meeting = MeetingBuilder(archive, QStringLiteral("Встреча"))
                                .line(0, 10, QStringLiteral("раз"), anna)
                                .line(12, 15, QStringLiteral("два"))
                                .build();
    QList<Utterance> lines = meeting.utterances();
    std::sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    const QList<Speaker> participants = {anna};
    TimelineBlockCache cache;
    const QList<TimelineBlock> first = cache.blocks(lines, 20, 1, participants, {});
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0], (TimelineBlock{0, 10, SpeakerColor::palette(4), QStringLiteral("Анна")}));
    EXPECT_EQ(first[1], (TimelineBlock{12, 15, SpeakerColor::secondary(), QStringLiteral("Неизвестный участник")}));
    EXPECT_EQ(cache.rebuildCount(), 1);

    // The same signature with other lines keeps the old blocks.
    cache.blocks(lines.mid(0, 1), 20, 1, participants, {});
    EXPECT_EQ(cache.rebuildCount(), 1);
    EXPECT_EQ(cache.cachedBlocks().size(), 2);
    // A new signature, a new total, a renamed participant or a new colour assignment rebuild.
    cache.blocks(lines.mid(0, 1), 20, 2, participants, {});
    EXPECT_EQ(cache.rebuildCount(), 2);
    EXPECT_EQ(cache.cachedBlocks().size(), 1);
    cache.blocks(lines, 30, 2, participants, {});
    EXPECT_EQ(cache.rebuildCount(), 3);
    anna.setName(QStringLiteral("Анна Кузнецова"));
    EXPECT_EQ(cache.blocks(lines, 30, 2, participants, {})[0].name, QStringLiteral("Анна Кузнецова"));
    EXPECT_EQ(cache.rebuildCount(), 4);
    const MeetingSpeakerColors colors = MeetingSpeakerColors::build(participants);
    EXPECT_EQ(cache.blocks(lines, 30, 2, participants, colors)[0].color.kind, SpeakerColor::Kind::categorical);
    EXPECT_EQ(cache.rebuildCount(), 5);
    cache.blocks(lines, 30, 2, participants, colors);
    EXPECT_EQ(cache.rebuildCount(), 5);
}
