#include "CalendarTestSupport.h"
#include "calendar/ArchiveCalendarLayout.h"
#include "calendar/ArchiveCalendarRange.h"
#include "calendar/ArchiveCalendarViewLayout.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
using ArchiveCalendarLayout::Placed;
using ArchiveCalendarLayout::Segment;
namespace Views = ArchiveCalendarViewLayout;

namespace {

// A scale where every hour keeps its 60 points: a live entry from 0:00 touches them all.
ArchiveCalendarHourScale fullScale()
{
    return ArchiveCalendarHourScale({Segment{entryId(99), Date(0), 0, 30, true}}, entryId(99), 60, 16);
}

Placed placedAt(int column, int columnCount, int columnSpan, int indent, int startMinute = 600, int endMinute = 660,
                std::optional<int> coveredFrom = std::nullopt)
{
    Placed placed;
    placed.segment = Segment{entryId(1), Date(0), startMinute, endMinute, true};
    placed.column = column;
    placed.columnCount = columnCount;
    placed.columnSpan = columnSpan;
    placed.indent = indent;
    placed.coveredFrom = coveredFrom;
    return placed;
}

} // namespace

TEST(ArchiveCalendarViewLayout, WeekColumnWidths)
{
    struct Case {
        const char *name;
        double width;
        QList<double> weights;
        QList<double> widths;
    };
    const Case cases[] = {
        {"work week hides the weekend", 746, {1, 1, 1, 1, 1, 0, 0}, {140, 140, 140, 140, 140, 0, 0}},
        {"week narrows empty weekend days", 546, {1, 1, 1, 1, 1, 0.4, 0.4}, {500 / 5.8, 500 / 5.8, 500 / 5.8, 500 / 5.8, 500 / 5.8, 200 / 5.8, 200 / 5.8}},
        {"weights below 1 leave room unused", 146, {0.4, 0.4}, {40, 40}},
        {"no room beside the hour column", 30, {1, 1}, {0, 0}},
    };
    for (const Case &c : cases) {
        const QList<double> widths = Views::weekColumnWidths(c.width, c.weights);
        ASSERT_EQ(widths.size(), c.widths.size()) << c.name;
        for (qsizetype i = 0; i < widths.size(); ++i)
            EXPECT_NEAR(widths[i], c.widths[i], 1e-9) << c.name << " #" << i;
    }
}

TEST(ArchiveCalendarViewLayout, BlockFramesInAColumn)
{
    const ArchiveCalendarHourScale scale = fullScale();
    // Nothing but the block itself: hours 0 … 6 share 16 points.
    const ArchiveCalendarHourScale squeezed({}, std::nullopt, 60, 16);
    struct Case {
        const char *name;
        Placed placed;
        double columnWidth;
        const ArchiveCalendarHourScale *scale;
        Views::BlockFrame frame;
        double contentHeight;
    };
    const Case cases[] = {
        {"left of two columns", placedAt(0, 2, 1, 0), 120, &scale, {2, 600, 56, 60, 60}, 60},
        {"right of two columns", placedAt(1, 2, 1, 0), 120, &scale, {60, 600, 56, 60, 60}, 60},
        {"spans both columns", placedAt(0, 2, 2, 0), 120, &scale, {2, 600, 114, 60, 60}, 60},
        {"cascaded once", placedAt(0, 1, 1, 1), 120, &scale, {12, 600, 104, 60, 60}, 60},
        {"cascade inset capped at a third", placedAt(0, 1, 1, 3), 40, &scale, {14, 600, 22, 60, 60}, 60},
        {"narrow column keeps 4 points", placedAt(1, 3, 1, 0), 10, &scale, {4, 600, 4, 60, 60}, 60},
        {"ten minutes shown as fifteen in a 20-point frame", placedAt(0, 1, 1, 0, 600, 615), 120, &scale,
         {2, 600, 114, 20, 20}, 20},
        {"inside a squeezed band", placedAt(0, 1, 1, 0, 60, 75), 120, &squeezed,
         {2, 16.0 / 7, 114, 20, 20}, 20},
        {"covered after five minutes", placedAt(0, 1, 1, 0, 600, 660, 605), 120, &scale, {2, 600, 114, 60, 5}, 14},
        {"covered after forty minutes", placedAt(0, 1, 1, 0, 600, 660, 640), 120, &scale, {2, 600, 114, 60, 40}, 40},
    };
    for (const Case &c : cases) {
        const Views::BlockFrame frame = Views::blockFrame(c.placed, c.columnWidth, *c.scale);
        EXPECT_NEAR(frame.x, c.frame.x, 1e-9) << c.name;
        EXPECT_NEAR(frame.y, c.frame.y, 1e-9) << c.name;
        EXPECT_NEAR(frame.width, c.frame.width, 1e-9) << c.name;
        EXPECT_NEAR(frame.frameHeight, c.frame.frameHeight, 1e-9) << c.name;
        EXPECT_NEAR(frame.visibleHeight, c.frame.visibleHeight, 1e-9) << c.name;
        EXPECT_NEAR(frame.contentHeight(), c.contentHeight, 1e-9) << c.name;
    }
}

TEST(ArchiveCalendarViewLayout, BlockContentByHeightAndWidth)
{
    struct Case {
        double height;
        bool compact;
        int lines;
    };
    const Case cases[] = {{14, true, 1}, {33.9, true, 1}, {34, false, 1}, {45, false, 1},
                          {46, false, 2}, {59, false, 2}, {60, false, 3}, {240, false, 3}};
    for (const Case &c : cases) {
        EXPECT_EQ(Views::isCompact(c.height), c.compact) << c.height;
        EXPECT_EQ(Views::labelLines(c.height), c.lines) << c.height;
    }
    EXPECT_FALSE(Views::hasRoomForLabel(69.9));
    EXPECT_TRUE(Views::hasRoomForLabel(70));
}

TEST(ArchiveCalendarViewLayout, FlagSymbolColourAndApp)
{
    using Flags = ArchiveCalendarEntry::Flags;
    struct Case {
        const char *name;
        bool live;
        Flags flags;
        std::optional<QString> symbol;
    };
    const Case cases[] = {
        {"live before all", true, Flags{Flags::interrupted, Flags::imported}, u"record.circle"_s},
        {"interrupted before imported", false, Flags{Flags::interrupted, Flags::imported}, u"exclamationmark.triangle"_s},
        {"imported before processing", false, Flags{Flags::imported, Flags::processing}, u"square.and.arrow.down"_s},
        {"processing before unprocessed", false, Flags{Flags::processing, Flags::unprocessed}, u"hourglass"_s},
        {"unprocessed", false, Flags::unprocessed, u"exclamationmark.circle"_s},
        {"nothing to mark", false, Flags(), std::nullopt},
    };
    for (const Case &c : cases) {
        ArchiveCalendarEntry entry = calendarEntry(1, Date(0), 600);
        entry.isLive = c.live;
        entry.flags = c.flags;
        EXPECT_EQ(Views::flagSymbol(entry), c.symbol) << c.name;
    }

    using Kind = Views::EntryColor::Kind;
    struct ColourCase {
        const char *name;
        bool live;
        std::optional<int> colorIndex;
        Views::EntryColor color;
        bool timeInEntryColor;
    };
    const ColourCase colours[] = {
        {"no project", false, std::nullopt, {Kind::brandTeal, 0}, true},
        {"project colour", false, 5, {Kind::palette, 5}, false},
        {"last palette colour", false, 31, {Kind::palette, 31}, false},
        {"index past the palette", false, 32, {Kind::brandTeal, 0}, false},
        {"negative index", false, -1, {Kind::brandTeal, 0}, false},
        {"live with a project", true, 5, {Kind::live, 0}, true},
    };
    for (const ColourCase &c : colours) {
        ArchiveCalendarEntry entry = calendarEntry(1, Date(0), 600);
        entry.isLive = c.live;
        entry.colorIndex = c.colorIndex;
        EXPECT_EQ(Views::entryColor(entry), c.color) << c.name;
        EXPECT_EQ(Views::timeInEntryColor(entry), c.timeInEntryColor) << c.name;
    }

    const ArchiveCalendarEntry zoom = calendarEntry(1, Date(0), 600, u"Zoom"_s);
    EXPECT_TRUE(Views::showsApp(zoom, std::nullopt));
    EXPECT_TRUE(Views::showsApp(zoom, u"Телемост"_s));
    EXPECT_FALSE(Views::showsApp(zoom, u"Zoom"_s));
    EXPECT_FALSE(Views::showsApp(calendarEntry(2, Date(0), 600), std::nullopt));
}

TEST(ArchiveCalendarViewLayout, LiveRecordingAcrossMidnightGrowsOnBothDays)
{
    const ArchiveCalendar calendar = calendarOf("Europe/Moscow");
    const ArchiveCalendarRange range(ArchiveCalendarMode::week, localTime(calendar, 2026, 12, 16), calendar);
    ArchiveCalendarEntry live = calendarEntry(1, localTime(calendar, 2026, 12, 16, 22, 0), 0);
    live.isLive = true;
    const Date yesterday = localTime(calendar, 2026, 12, 16);
    const Date today = localTime(calendar, 2026, 12, 17);

    const Views::WeekPlan first = Views::weekPlan(range, {live}, calendar, false, std::nullopt, std::nullopt,
                                                  localTime(calendar, 2026, 12, 17, 1, 30));
    ASSERT_EQ(first.segments.size(), 2);
    const Segment yesterdayPiece = first.segmentsOf(yesterday).value(0);
    const Segment todayPiece = first.segmentsOf(today).value(0);
    EXPECT_TRUE(first.isPrimary(yesterdayPiece));
    EXPECT_FALSE(first.isPrimary(todayPiece));
    EXPECT_EQ(todayPiece.endMinute, 90);
    // A live piece keeps every hour from its start to the end of its day: nothing is squeezed.
    for (int hour = 0; hour < 24; ++hour)
        EXPECT_FALSE(first.scale.isCompressed(hour)) << hour;
    // Yesterday's live block runs to that day's end, now being on another day.
    EXPECT_DOUBLE_EQ(Views::liveBlockHeight(yesterdayPiece, localTime(calendar, 2026, 12, 17, 1, 30), calendar, first.scale), 120);

    // An hour later the plan is derived again and today's tail reaches the new minute.
    const Views::WeekPlan later = Views::weekPlan(range, {live}, calendar, false, std::nullopt, std::nullopt,
                                                  localTime(calendar, 2026, 12, 17, 2, 30));
    EXPECT_EQ(later.segmentsOf(today).value(0).endMinute, 150);

    // On its own day the live block follows the clock, never below 20 points.
    const Segment morning{entryId(2), today, 600, 615, true};
    EXPECT_DOUBLE_EQ(Views::liveBlockHeight(morning, localTime(calendar, 2026, 12, 17, 10, 5), calendar, first.scale), 20);
    EXPECT_DOUBLE_EQ(Views::liveBlockHeight(morning, localTime(calendar, 2026, 12, 17, 11, 0), calendar, first.scale), 60);
    EXPECT_DOUBLE_EQ(Views::liveBlockHeight(morning, localTime(calendar, 2026, 12, 17, 9, 0), calendar, first.scale), 20);

    // The now line sits on today's column only, its dot centred on the minute.
    EXPECT_EQ(Views::nowLineTop(today, localTime(calendar, 2026, 12, 17, 1, 30), calendar, first.scale), 87.0);
    EXPECT_EQ(Views::nowLineTop(yesterday, localTime(calendar, 2026, 12, 17, 1, 30), calendar, first.scale), std::nullopt);
}

TEST(ArchiveCalendarViewLayout, WeekPlanWeightsScrollAndFirstOfEqualIds)
{
    const ArchiveCalendar calendar = calendarOf("Europe/Moscow");
    const ArchiveCalendarRange range(ArchiveCalendarMode::workWeek, localTime(calendar, 2026, 12, 16), calendar);
    const Date saturday = localTime(calendar, 2026, 12, 19);
    ArchiveCalendarEntry early = calendarEntry(1, localTime(calendar, 2026, 12, 15, 5, 30), 1200, u"Zoom"_s);
    ArchiveCalendarEntry later = calendarEntry(2, localTime(calendar, 2026, 12, 16, 10, 0), 1800, u"Zoom"_s);
    ArchiveCalendarEntry twin = later;
    twin.label = u"Вторая с тем же id"_s;
    const Date now = localTime(calendar, 2026, 12, 18, 12, 0);

    const Views::WeekPlan plan = Views::weekPlan(range, {early, later, twin}, calendar, true, std::nullopt, std::nullopt, now);
    EXPECT_EQ(plan.entriesByID.value(later.id).label, later.label);
    EXPECT_EQ(plan.weights, (QList<double>{1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(plan.scrollHour, 9);
    EXPECT_EQ(plan.dominantApp, u"Zoom"_s);
    EXPECT_FALSE(plan.hasLiveEntry());

    const Views::WeekPlan selected = Views::weekPlan(range, {early, later}, calendar, true, saturday, early.id, now);
    EXPECT_EQ(selected.weights, (QList<double>{1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(selected.scrollHour, 4);

    // A meeting of ten minutes is shown fifteen minutes long, in a frame of 20 points.
    const ArchiveCalendarEntry brief = calendarEntry(3, localTime(calendar, 2026, 12, 17, 10, 0), 600);
    const Views::WeekPlan briefPlan = Views::weekPlan(range, {brief}, calendar, true, std::nullopt, std::nullopt, now);
    ASSERT_EQ(briefPlan.segments.size(), 1);
    const Segment piece = briefPlan.segments[0];
    EXPECT_DOUBLE_EQ(briefPlan.scale.y(piece.endMinute) - briefPlan.scale.y(piece.startMinute), 15);
    const QList<Placed> placed = ArchiveCalendarLayout::place(briefPlan.segmentsOf(localTime(calendar, 2026, 12, 17)));
    ASSERT_EQ(placed.size(), 1);
    EXPECT_DOUBLE_EQ(Views::blockFrame(placed[0], 120, briefPlan.scale).frameHeight, 20);
}

TEST(ArchiveCalendarViewLayout, PopoverPeopleLine)
{
    struct Case {
        QStringList people;
        int more;
        int unnamed;
        QString text;
    };
    const Case cases[] = {
        {{u"Анна"_s, u"Борис"_s, u"Вера"_s, u"Глеб"_s}, 3, 2, u"Анна, Борис, Вера, Глеб, ещё 3, +2 без имени"_s},
        {{}, 0, 1, u"+1 без имени"_s},
        {{u"Анна"_s}, 0, 0, u"Анна"_s},
        {{}, 0, 0, QString()},
    };
    for (const Case &c : cases) {
        ArchiveCalendarEntryDetail detail;
        detail.people = c.people;
        detail.morePeople = c.more;
        detail.unnamedCount = c.unnamed;
        EXPECT_EQ(Views::peopleText(detail), c.text);
    }
}

TEST(ArchiveCalendarViewLayout, MonthSizes)
{
    const ArchiveCalendar calendar = calendarOf("Europe/Moscow");
    const ArchiveCalendarRange range(ArchiveCalendarMode::month, localTime(calendar, 2026, 12, 10), calendar);
    // Two meetings on Saturday 12 December widen the Saturday column only.
    const QList<ArchiveCalendarEntry> entries{
        calendarEntry(1, localTime(calendar, 2026, 12, 12, 10, 0), 600),
        calendarEntry(2, localTime(calendar, 2026, 12, 12, 15, 0), 600),
        calendarEntry(3, localTime(calendar, 2026, 12, 13, 15, 0), 600),
    };
    const auto cells = ArchiveCalendarLayout::monthCells(entries, range.days, 3, calendar);
    const auto widths = Views::monthColumnWidths(650, ArchiveCalendarLayout::monthColumnWeights(cells, calendar));
    const std::array<double, 7> expected{100, 100, 100, 100, 100, 100, 50};
    for (size_t column = 0; column < 7; ++column)
        EXPECT_NEAR(widths[column], expected[column], 1e-9) << column;
    const auto quiet = Views::monthColumnWidths(600, ArchiveCalendarLayout::monthColumnWeights(
                                                         ArchiveCalendarLayout::monthCells({}, range.days, 3, calendar), calendar));
    EXPECT_NEAR(quiet[0], 100, 1e-9);
    EXPECT_NEAR(quiet[5], 50, 1e-9);

    struct LimitCase {
        double height;
        int limit;
    };
    // 27 points of header and divider, then six rows; each row keeps 36 points besides its lines.
    const LimitCase limits[] = {{0, 1}, {27 + 6 * (36 + 17), 1}, {27 + 6 * (36 + 34), 2},
                                {27 + 6 * (36 + 51) - 1, 2}, {27 + 6 * (36 + 51), 3}};
    for (const LimitCase &c : limits)
        EXPECT_EQ(Views::monthEntryLimit(c.height), c.limit) << c.height;
}
