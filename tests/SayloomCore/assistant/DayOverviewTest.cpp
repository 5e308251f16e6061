#include "AssistantTestSupport.h"

#include "assistant/ActivityCalendar.h"
#include "assistant/DayOverview.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

Date berlin(int month, int day, int hour = 0, int minute = 0)
{
    return wallClock("Europe/Berlin", 2026, month, day, hour, minute);
}

DayOverview::Participant person(int n, const QString &name, bool named = true, bool owner = false)
{
    return DayOverview::Participant{fixedUuid(n), name, name.left(1), n, named, owner};
}

DayOverview::MeetingInput meeting(int n, Date start, double duration, const QList<DayOverview::Participant> &people = {})
{
    return DayOverview::MeetingInput{fixedUuid(100 + n), u"Встреча %1"_s.arg(n), start, duration, false, false, people};
}

} // namespace

TEST(DayOverview, PeopleSlotsAndTotals)
{
    const ArchiveCalendar calendar = calendarIn("Europe/Berlin");
    const auto anna = person(1, u"Анна Петрова"_s);
    const auto annaLater = person(1, u"Анна П. (новое имя)"_s);
    const auto boris = person(2, u"Борис"_s);
    const auto vera = person(3, u"Вера"_s);
    const auto owner = person(4, u"Я"_s, true, true);
    const auto voice = person(5, u"Собеседник 1"_s, false);
    const QList<DayOverview::MeetingInput> inputs = {
        meeting(2, berlin(3, 2, 11), 1800, {annaLater, vera}),
        meeting(1, berlin(3, 2, 0), 3600, {anna, anna, boris, owner, voice}),
        meeting(3, berlin(3, 2, 22, 10), -50, {boris}),
        meeting(4, berlin(3, 3, 0), 600, {vera}),   // the next day
        meeting(5, berlin(3, 1, 23, 59), 600, {vera}),
    };
    const DayOverview overview(berlin(3, 2, 15), inputs, calendar);
    EXPECT_EQ(overview.day, berlin(3, 2));
    ASSERT_EQ(overview.slots.size(), 3);
    EXPECT_EQ(overview.slots[0].id, fixedUuid(101));
    EXPECT_EQ(overview.slots[2].duration, 0);
    EXPECT_EQ(overview.totalDuration, 5400);
    EXPECT_EQ(overview.hours, (DayOverview::Hours{0, 23}));
    ASSERT_EQ(overview.people.size(), 3);
    // Anna 3600 + 1800 under the name of her first meeting, Boris 3600 + 0, Vera 1800; the owner and
    // the unnamed voice are nobody's company.
    EXPECT_EQ(overview.people[0], (DayOverview::Person{fixedUuid(1), u"Анна Петрова"_s, u"А"_s, 1, 5400, 2}));
    EXPECT_EQ(overview.people[1].name, u"Борис"_s);
    EXPECT_EQ(overview.people[1].meetingCount, 2);
    EXPECT_EQ(overview.people[2].name, u"Вера"_s);
    EXPECT_EQ(overview.people[0].shortName(), u"Анна П."_s);
}

TEST(DayOverview, EqualTimesOrderByName)
{
    const ArchiveCalendar calendar = calendarIn("Europe/Berlin");
    const DayOverview overview(berlin(3, 2), {meeting(1, berlin(3, 2, 10), 600, {person(1, u"Юлия"_s), person(2, u"Ёжик"_s), person(3, u"Артём"_s)})},
                               calendar);
    QStringList names;
    for (const DayOverview::Person &entry : overview.people)
        names.append(entry.name);
    EXPECT_EQ(names, (QStringList{u"Ёжик"_s, u"Артём"_s, u"Юлия"_s}));   // by code point: Ё (U+0401) before А (U+0410)
}

TEST(DayOverview, HourRanges)
{
    const Date day = berlin(3, 2);
    struct Case {
        const char *what;
        QList<DayOverview::MeetingInput> meetings;
        DayOverview::Hours hours;
    };
    const Case cases[] = {
        {"none", {}, {9, 21}},
        {"07:30 for 30 min", {meeting(1, berlin(3, 2, 7, 30), 1800)}, {7, 21}},
        {"22:10 for 2 h", {meeting(1, berlin(3, 2, 22, 10), 7200)}, {9, 24}},
        {"20:00 for 1 h", {meeting(1, berlin(3, 2, 20), 3600)}, {9, 21}},
        {"20:00 for 61 min", {meeting(1, berlin(3, 2, 20), 3660)}, {9, 22}},
        {"23:30, negative", {meeting(1, berlin(3, 2, 23, 30), -100)}, {9, 24}},
        {"before the day", {meeting(1, day.addingSeconds(-7200), 60)}, {0, 21}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DayOverview::hoursRange(c.meetings, day), c.hours);
    }
}

TEST(DayOverview, TimelineGeometry)
{
    const ArchiveCalendar calendar = calendarIn("Europe/Berlin");
    const DayOverview overview(berlin(3, 2), {}, calendar);
    EXPECT_EQ(overview.position(berlin(3, 2, 8)), 0);
    EXPECT_EQ(overview.position(berlin(3, 2, 9)), 0);
    EXPECT_EQ(overview.position(berlin(3, 2, 15)), 0.5);
    EXPECT_EQ(overview.position(berlin(3, 2, 23)), 1);
    EXPECT_EQ(overview.width(3 * 3600), 0.25);
    EXPECT_EQ(overview.width(100 * 3600), 1);
    EXPECT_EQ(overview.width(-5), 0);
}

TEST(DayOverview, TitlesAndNames)
{
    const ArchiveCalendar calendar = calendarIn("Europe/Berlin");
    const Date now = berlin(3, 18, 0, 30);
    EXPECT_EQ(DayOverview::title(berlin(3, 18, 12), now, calendar), u"Сегодня, 18 марта"_s);
    EXPECT_EQ(DayOverview::title(berlin(3, 17), now, calendar), u"Вчера, 17 марта"_s);
    EXPECT_EQ(DayOverview::title(berlin(3, 16), now, calendar), u"Понедельник, 16 марта"_s);
    EXPECT_EQ(DayOverview::title(wallClock("Europe/Berlin", 2025, 12, 31), now, calendar), u"Среда, 31 декабря 2025"_s);
    EXPECT_EQ(DayOverview::relativeDayName(berlin(3, 19), now, calendar), std::nullopt);
    // Across the change to summer time "yesterday" is still the calendar day before.
    EXPECT_EQ(DayOverview::relativeDayName(berlin(3, 29, 1), berlin(3, 30, 0, 30), calendar), u"вчера"_s);

    struct Case {
        QString name;
        QString shortName;
    };
    const Case cases[] = {
        {u"Анна Петрова"_s, u"Анна П."_s},
        {u"Анна   петрова Ивановна"_s, u"Анна п."_s},
        {u"Анна"_s, u"Анна"_s},
        {u"Собеседник 1"_s, u"Собеседник 1"_s},
        {u"Анна «Петрова»"_s, u"Анна «Петрова»"_s},
        {u"  Анна  Петрова "_s, u"Анна П."_s},
        {u""_s, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DayOverview::shortName(c.name), c.shortName) << c.name.toStdString();
    EXPECT_EQ(DayOverview::dayStart(std::nullopt, calendar), std::nullopt);
    EXPECT_EQ(DayOverview::dayStart(berlin(3, 29, 15), calendar), berlin(3, 29));
}

TEST(ActivityCalendar, EmptyWindow)
{
    const ArchiveCalendar calendar = calendarIn("Europe/Berlin");
    // 17 March 2026 is a Tuesday; the window starts on Monday 16 February.
    const ActivityCalendar strip(berlin(3, 17, 18), {}, calendar);
    EXPECT_EQ(strip.totalCount, 0);
    EXPECT_EQ(strip.totalDuration, 0);
    EXPECT_EQ(strip.peak, std::nullopt);
    ASSERT_EQ(strip.weeks.size(), 5);
    EXPECT_EQ(strip.weeks[0][0]->date, berlin(2, 16));
    EXPECT_EQ(strip.weeks[4][1]->date, berlin(3, 17));
    EXPECT_FALSE(strip.weeks[4][2].has_value());
    for (const auto &row : strip.weeks) {
        EXPECT_EQ(row.size(), 7);
        for (const auto &cell : row) {
            if (cell) {
                EXPECT_EQ(cell->level, 0);
            }
        }
    }
}

TEST(ActivityCalendar, GridShapes)
{
    const ArchiveCalendar calendar = calendarIn("Europe/Berlin");
    struct Case {
        Date now;
        int blanks;
        qsizetype rows;
    };
    // Windows starting on Monday 16 Feb, Sunday 15 Feb and Saturday 14 Feb 2026.
    const Case cases[] = {{berlin(3, 17), 0, 5}, {berlin(3, 16), 6, 6}, {berlin(3, 15), 5, 5}};
    for (const Case &c : cases) {
        const ActivityCalendar strip(c.now, {}, calendar);
        const Date first = *calendar.addingDays(*calendar.startOfDay(c.now), -29);
        EXPECT_EQ(ActivityCalendar::leadingBlanks(first, calendar), c.blanks);
        EXPECT_EQ(strip.weeks.size(), c.rows);
        for (int i = 0; i < c.blanks; ++i)
            EXPECT_FALSE(strip.weeks[0][i].has_value());
        EXPECT_TRUE(strip.weeks[0][c.blanks].has_value());
    }
}

TEST(ActivityCalendar, CountsLevelsAndPeak)
{
    const ArchiveCalendar calendar = calendarIn("Europe/Berlin");
    const Date now = berlin(3, 30, 12);   // the window runs over the change to summer time
    const QList<ActivityCalendar::Entry> entries = {
        {berlin(3, 30, 9), 4 * 3600},            // today: the busiest day
        {berlin(3, 29, 3), 2 * 3600},            // the short day, twice
        {berlin(3, 29, 23), 2 * 3600},
        {berlin(3, 10, 9), 0},                   // zero length: level 1
        {berlin(3, 11, 9), -600},                // negative counts as 0 but the meeting counts
        {berlin(3, 31, 9), 3600},                // after today
        {berlin(2, 28, 23, 59), 3600},           // before the first day
        {berlin(3, 1, 0), 3600 + 60},
    };
    const ActivityCalendar strip(now, entries, calendar);
    EXPECT_EQ(strip.totalCount, 6);
    EXPECT_EQ(strip.totalDuration, 8 * 3600 + 3660);
    ASSERT_TRUE(strip.peak);
    // 29 March and 30 March both have 4 hours: the later day wins.
    EXPECT_EQ(strip.peak->date, berlin(3, 30));
    QHash<int, ActivityCalendar::Day> byDay;
    for (const auto &row : strip.weeks)
        for (const auto &cell : row)
            if (cell)
                byDay.insert(calendar.dayOfMonth(cell->date) + (calendar.dayOf(cell->date)->month() == 2 ? 100 : 0), *cell);
    EXPECT_EQ(byDay.size(), 30);
    EXPECT_EQ(byDay[29].count, 2);
    EXPECT_EQ(byDay[29].level, 4);
    EXPECT_EQ(byDay[10].level, 1);
    EXPECT_EQ(byDay[11].count, 1);
    EXPECT_EQ(byDay[11].level, 1);
    EXPECT_EQ(byDay[1].level, 2);
    EXPECT_EQ(byDay[2].level, 0);
}

TEST(ActivityCalendar, Levels)
{
    const double hour = 3600;
    EXPECT_EQ(ActivityCalendar::level(0, hour, 4 * hour), 0);
    EXPECT_EQ(ActivityCalendar::level(-1, hour, 4 * hour), 0);
    EXPECT_EQ(ActivityCalendar::level(1, hour, 4 * hour), 1);
    EXPECT_EQ(ActivityCalendar::level(1, hour + 60, 4 * hour), 2);
    EXPECT_EQ(ActivityCalendar::level(1, 3 * hour, 4 * hour), 3);
    EXPECT_EQ(ActivityCalendar::level(1, 4 * hour, 4 * hour), 4);
    EXPECT_EQ(ActivityCalendar::level(3, 0, 4 * hour), 1);
    EXPECT_EQ(ActivityCalendar::level(3, 0, 0), 1);
}
