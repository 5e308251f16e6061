#include "CalendarTestSupport.h"
#include "calendar/ArchiveCalendarLayout.h"
#include "calendar/ArchiveCalendarRange.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
using ArchiveCalendarLayout::Placed;
using ArchiveCalendarLayout::Segment;

namespace {

Segment segment(int number, int startMinute, int endMinute, Date day = Date(0), bool isFirst = true)
{
    return Segment{entryId(number), day, startMinute, endMinute, isFirst};
}

struct Expected {
    int number;
    int column;
    int columnCount;
    int columnSpan;
    int indent;
    std::optional<int> coveredFrom;
};

void expectPlacement(const QList<Segment> &segments, const std::vector<Expected> &expected, const char *name)
{
    const QList<Placed> placed = ArchiveCalendarLayout::place(segments, 20);
    ASSERT_EQ(placed.size(), qsizetype(expected.size())) << name;
    for (size_t index = 0; index < expected.size(); ++index) {
        const Placed &block = placed[qsizetype(index)];
        const Expected &want = expected[index];
        EXPECT_EQ(block.segment.entryID, entryId(want.number)) << name << " #" << index;
        EXPECT_EQ(block.column, want.column) << name << " #" << index;
        EXPECT_EQ(block.columnCount, want.columnCount) << name << " #" << index;
        EXPECT_EQ(block.columnSpan, want.columnSpan) << name << " #" << index;
        EXPECT_EQ(block.indent, want.indent) << name << " #" << index;
        EXPECT_EQ(block.coveredFrom, want.coveredFrom) << name << " #" << index;
    }
}

} // namespace

using ArchiveCalendarWeekLayoutTest = ZonedCalendarTest;

TEST_P(ArchiveCalendarWeekLayoutTest, SegmentsCutEntriesAtMidnight)
{
    const QList<Date> days = ArchiveCalendarRange(ArchiveCalendarMode::week, at(2026, 12, 16), calendar).days;
    const QUuid id = entryId(1);
    struct Case {
        const char *name;
        Date start;
        Date end;
        QList<Segment> segments;
    };
    const Case cases[] = {
        {"23:30 to 00:45", at(2026, 12, 16, 23, 30), at(2026, 12, 17, 0, 45),
         {{id, at(2026, 12, 16), 1410, 1440, true}, {id, at(2026, 12, 17), 0, 45, false}}},
        {"ends at 00:00", at(2026, 12, 16, 23, 30), at(2026, 12, 17), {{id, at(2026, 12, 16), 1410, 1440, true}}},
        {"within one minute", at(2026, 12, 16, 10, 0, 10), at(2026, 12, 16, 10, 0, 50),
         {{id, at(2026, 12, 16), 600, 601, true}}},
        {"starts before the first day", at(2026, 12, 13, 22), at(2026, 12, 14, 2),
         {{id, at(2026, 12, 14), 0, 120, false}}},
        {"ends after the last day", at(2026, 12, 20, 23), at(2026, 12, 21, 3), {{id, at(2026, 12, 20), 1380, 1440, true}}},
        {"whole days", at(2026, 12, 18), at(2026, 12, 20), {{id, at(2026, 12, 18), 0, 1440, true}, {id, at(2026, 12, 19), 0, 1440, false}}},
        {"end equals start", at(2026, 12, 16, 10), at(2026, 12, 16, 10), {}},
        {"end before start", at(2026, 12, 16, 10), at(2026, 12, 16, 9), {}},
        {"outside the week", at(2026, 12, 21, 10), at(2026, 12, 21, 11), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArchiveCalendarLayout::segments(id, c.start, c.end, days, calendar), c.segments) << c.name;
}

TEST_P(ArchiveCalendarWeekLayoutTest, MinuteOfDay)
{
    EXPECT_EQ(ArchiveCalendarLayout::minuteOfDay(at(2026, 12, 16), calendar), 0);
    EXPECT_EQ(ArchiveCalendarLayout::minuteOfDay(at(2026, 12, 16, 10, 0, 59), calendar), 600);
    EXPECT_EQ(ArchiveCalendarLayout::minuteOfDay(at(2026, 12, 16, 23, 59, 59), calendar), 1439);
    EXPECT_EQ(ArchiveCalendarLayout::minuteOfDay(at(2026, 12, 16, 10).addingSeconds(-0.25), calendar), 599);
    EXPECT_EQ(ArchiveCalendarLayout::minuteOfDay(Date(std::nan("")), calendar), 0);
}

TEST_P(ArchiveCalendarWeekLayoutTest, WeekendDaysShrinkOrHideWhenEmpty)
{
    const QList<Date> days = ArchiveCalendarRange(ArchiveCalendarMode::week, at(2026, 12, 16), calendar).days;
    const Date saturday = days[5];
    const Date sunday = days[6];
    const Date now = at(2026, 12, 17, 12);

    const QList<ArchiveCalendarEntry> entries = {calendarEntry(1, at(2026, 12, 15, 10), 3600),
                                                 calendarEntry(2, at(2026, 12, 19, 11), 600)};
    std::set<Date> busy = ArchiveCalendarLayout::busyDays(entries, days, now, calendar);
    EXPECT_EQ(busy, (std::set{days[1], saturday}));
    EXPECT_EQ(ArchiveCalendarLayout::dayWeights(days, busy, true, calendar), (QList<double>{1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(ArchiveCalendarLayout::dayWeights(days, busy, false, calendar), (QList<double>{1, 1, 1, 1, 1, 1, 0.4}));
    EXPECT_EQ(ArchiveCalendarLayout::dayWeights(days, {}, true, calendar), (QList<double>{1, 1, 1, 1, 1, 0, 0}));
    // The highlighted day counts as busy.
    busy.insert(sunday);
    EXPECT_EQ(ArchiveCalendarLayout::dayWeights(days, busy, true, calendar), (QList<double>{1, 1, 1, 1, 1, 1, 1}));
}

TEST_P(ArchiveCalendarWeekLayoutTest, BusyDaysFollowTheVisibleEnd)
{
    const QList<Date> days = ArchiveCalendarRange(ArchiveCalendarMode::week, at(2026, 12, 16), calendar).days;
    // A two-minute call at 23:50 shows for 15 minutes, into Sunday.
    EXPECT_EQ(ArchiveCalendarLayout::busyDays({calendarEntry(1, at(2026, 12, 19, 23, 50), 120)}, days,
                                              at(2026, 12, 20, 12), calendar),
              (std::set{days[5], days[6]}));
    // A live recording reaches the current time.
    ArchiveCalendarEntry live = calendarEntry(2, at(2026, 12, 17, 22), 0);
    live.isLive = true;
    EXPECT_EQ(ArchiveCalendarLayout::busyDays({live}, days, at(2026, 12, 19, 1), calendar),
              (std::set{days[3], days[4], days[5]}));
    EXPECT_TRUE(ArchiveCalendarLayout::busyDays({}, days, at(2026, 12, 19, 1), calendar).empty());
}

TEST_P(ArchiveCalendarWeekLayoutTest, InitialScrollHour)
{
    const QList<Date> days = ArchiveCalendarRange(ArchiveCalendarMode::week, at(2026, 12, 16), calendar).days;
    auto starting = [&](int number, int day, int hour, int minute) {
        return ArchiveCalendarLayout::segments(entryId(number), at(2026, 12, 14 + day, hour, minute),
                                               at(2026, 12, 14 + day, hour, minute).addingSeconds(1800), days, calendar);
    };
    struct Case {
        const char *name;
        QList<Segment> segments;
        std::optional<Date> day;
        std::optional<QUuid> selected;
        int hour;
    };
    const Case cases[] = {
        {"earliest at 9:15", starting(1, 2, 9, 15) + starting(2, 3, 16, 0), {}, {}, 8},
        {"only at 0:30", starting(1, 2, 0, 30), {}, {}, 0},
        {"5:00 and 11:00", starting(1, 2, 5, 0) + starting(2, 3, 11, 0), {}, {}, 10},
        {"nothing", {}, {}, {}, 8},
        {"selected at 14:00", starting(1, 2, 9, 0) + starting(2, 4, 14, 0), {}, entryId(2), 13},
        {"selected at 0:40", starting(1, 2, 9, 0) + starting(2, 4, 0, 40), {}, entryId(2), 0},
        {"unknown selection", starting(1, 2, 9, 0), {}, entryId(7), 8},
        {"highlighted day only", starting(1, 2, 9, 0) + starting(2, 4, 14, 0), days[4], {}, 13},
        {"highlighted empty day", starting(1, 2, 9, 0), days[5], {}, 8},
        {"latest possible", starting(1, 2, 23, 59), {}, {}, 22},
        {"carried over from Sunday is not a start", starting(1, -1, 23, 50), {}, {}, 8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArchiveCalendarLayout::initialScrollHour(c.segments, c.day, c.selected), c.hour) << c.name;
}

TEST_P(ArchiveCalendarWeekLayoutTest, PrimarySegmentIsTheStartDay)
{
    const QList<Date> days = ArchiveCalendarRange(ArchiveCalendarMode::week, at(2026, 12, 16), calendar).days;
    const QList<Segment> early = ArchiveCalendarLayout::segments(entryId(1), at(2026, 12, 13, 22), at(2026, 12, 16, 1),
                                                                 days, calendar);
    const QList<Segment> late = ArchiveCalendarLayout::segments(entryId(2), at(2026, 12, 17, 22), at(2026, 12, 18, 1),
                                                                days, calendar);
    QList<Segment> mixed = {late[1], early[2], late[0], early[0], early[1]};
    EXPECT_EQ(ArchiveCalendarLayout::primarySegments(mixed), (QList{late[0], early[0]}));
}

INSTANTIATE_TEST_SUITE_P(Zones, ArchiveCalendarWeekLayoutTest, ::testing::ValuesIn(calendarZones), zoneTestName);

TEST(ArchiveCalendarWeekLayout, Placement)
{
    expectPlacement({}, {}, "empty");
    expectPlacement({segment(1, 600, 660), segment(2, 610, 670)},
                    {{1, 0, 2, 1, 0, {}}, {2, 1, 2, 1, 0, {}}}, "10:00 and 10:10");
    expectPlacement({segment(2, 630, 660), segment(1, 600, 720)},
                    {{1, 0, 1, 1, 0, 630}, {2, 0, 1, 1, 1, {}}}, "10:00-12:00 with 10:30");
    expectPlacement({segment(1, 600, 610), segment(2, 618, 660)},
                    {{1, 0, 1, 1, 0, 618}, {2, 0, 1, 1, 1, {}}}, "minimum span");
    expectPlacement({segment(1, 600, 610), segment(2, 620, 660)},
                    {{1, 0, 1, 1, 0, {}}, {2, 0, 1, 1, 0, {}}}, "minimum span just apart");
    expectPlacement({segment(4, 580, 700), segment(3, 550, 670), segment(2, 545, 665), segment(1, 540, 660)},
                    {{1, 0, 3, 1, 0, 580}, {2, 1, 3, 1, 0, 580}, {3, 2, 3, 1, 0, 580}, {4, 0, 1, 1, 1, {}}},
                    "three and a fourth at 9:40");
    expectPlacement({segment(1, 600, 900), segment(2, 620, 900), segment(3, 640, 900), segment(4, 660, 900),
                     segment(5, 680, 900)},
                    {{1, 0, 1, 1, 0, 620}, {2, 0, 1, 1, 1, 640}, {3, 0, 1, 1, 2, 660}, {4, 0, 1, 1, 3, 680},
                     {5, 0, 1, 1, 3, {}}},
                    "five 20 minutes apart");
    expectPlacement({segment(2, 600, 660), segment(1, 600, 660)},
                    {{1, 0, 2, 1, 0, {}}, {2, 1, 2, 1, 0, {}}}, "equal segments by id");
    expectPlacement({segment(2, 600, 630), segment(1, 600, 660)},
                    {{1, 0, 2, 1, 0, {}}, {2, 1, 2, 1, 0, {}}}, "equal starts, longer first");
    // The fourth block is side by side only with the third: it spans the free middle column and
    // cascades over the second.
    expectPlacement({segment(1, 600, 612), segment(2, 605, 700), segment(3, 610, 700), segment(4, 621, 700)},
                    {{1, 0, 3, 1, 0, {}}, {2, 1, 3, 1, 0, 621}, {3, 2, 3, 1, 0, {}}, {4, 0, 3, 2, 1, {}}},
                    "span up to the first blocked column");
    // Far apart: separate groups, no cascade.
    expectPlacement({segment(1, 600, 660), segment(2, 700, 760)},
                    {{1, 0, 1, 1, 0, {}}, {2, 0, 1, 1, 0, {}}}, "apart");
}

TEST(ArchiveCalendarWeekLayout, MinimumSpanIsAParameter)
{
    const QList<Placed> placed = ArchiveCalendarLayout::place({segment(1, 600, 610), segment(2, 618, 660)}, 5);
    ASSERT_EQ(placed.size(), 2);
    EXPECT_EQ(placed[1].indent, 0);
    EXPECT_EQ(placed[0].coveredFrom, std::nullopt);
}

TEST(ArchiveCalendarWeekLayout, AutumnAndSpringNightsInBerlin)
{
    LocalTimeZone zone(u"UTC"_s);
    const ArchiveCalendar berlin = calendarOf("Europe/Berlin");
    const QUuid id = entryId(1);

    // 25 October 2026: 03:00 summer time becomes 02:00 winter time.
    const QList<Date> autumn = ArchiveCalendarRange(ArchiveCalendarMode::week, localTime(berlin, 2026, 10, 25, 12), berlin).days;
    const Date start = localTime(berlin, 2026, 10, 25, 1, 30);
    const Date end = localTime(berlin, 2026, 10, 25, 3, 30);
    EXPECT_EQ(end.secondsSince(start), 3 * 3600);
    EXPECT_EQ(ArchiveCalendarLayout::segments(id, start, end, autumn, berlin),
              (QList<Segment>{{id, autumn[6], 90, 210, true}}));
    // 02:40 summer time to 02:10 winter time: the clock went back, so the half hour is kept.
    const Date beforeChange = Date::fromDateTime(QDateTime(QDate(2026, 10, 25), QTime(0, 40), Qt::UTC));
    EXPECT_EQ(ArchiveCalendarLayout::segments(id, beforeChange, beforeChange.addingSeconds(1800), autumn, berlin),
              (QList<Segment>{{id, autumn[6], 160, 190, true}}));

    // 29 March 2026: 02:00 winter time becomes 03:00 summer time.
    const QList<Date> spring = ArchiveCalendarRange(ArchiveCalendarMode::week, localTime(berlin, 2026, 3, 29, 12), berlin).days;
    const Date springStart = localTime(berlin, 2026, 3, 29, 1, 30);
    const Date springEnd = localTime(berlin, 2026, 3, 29, 3, 30);
    EXPECT_EQ(springEnd.secondsSince(springStart), 3600);
    EXPECT_EQ(ArchiveCalendarLayout::segments(id, springStart, springEnd, spring, berlin),
              (QList<Segment>{{id, spring[6], 90, 210, true}}));
    // Across the long night: the piece on Monday starts at 0.
    EXPECT_EQ(ArchiveCalendarLayout::segments(id, localTime(berlin, 2026, 10, 25, 23), localTime(berlin, 2026, 10, 26, 1),
                                              autumn, berlin),
              (QList<Segment>{{id, autumn[6], 1380, 1440, true}}));
}
