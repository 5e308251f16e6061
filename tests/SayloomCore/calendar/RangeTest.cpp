#include "CalendarTestSupport.h"
#include "calendar/ArchiveCalendarRange.h"

#include <QHash>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

TEST(ArchiveCalendarMode, RawValuesAreMatchedExactly)
{
    EXPECT_EQ(ArchiveCalendarModes::allCases(),
              (QList{ArchiveCalendarMode::workWeek, ArchiveCalendarMode::week, ArchiveCalendarMode::month}));
    for (ArchiveCalendarMode mode : ArchiveCalendarModes::allCases())
        EXPECT_EQ(ArchiveCalendarModes::fromRawValue(ArchiveCalendarModes::rawValue(mode)), mode);
    EXPECT_EQ(ArchiveCalendarModes::rawValue(ArchiveCalendarMode::workWeek), u"workWeek"_s);
    for (const QString &text : {u"Week"_s, u"week "_s, u"workweek"_s, u"MONTH"_s, QString()})
        EXPECT_EQ(ArchiveCalendarModes::fromRawValue(text), std::nullopt) << text.toStdString();
}

TEST(ArchiveCalendarMode, StoredAndOpeningDayModes)
{
    struct Case {
        std::optional<QString> stored;
        ArchiveCalendarMode shown;
        ArchiveCalendarMode openingDay;
    };
    const Case cases[] = {
        {std::nullopt, ArchiveCalendarMode::week, ArchiveCalendarMode::week},
        {u"workWeek"_s, ArchiveCalendarMode::workWeek, ArchiveCalendarMode::workWeek},
        {u"week"_s, ArchiveCalendarMode::week, ArchiveCalendarMode::week},
        {u"month"_s, ArchiveCalendarMode::month, ArchiveCalendarMode::week},
        {u"year"_s, ArchiveCalendarMode::week, ArchiveCalendarMode::week},
        {u""_s, ArchiveCalendarMode::week, ArchiveCalendarMode::week},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ArchiveCalendarModes::storedMode(c.stored), c.shown) << c.stored.value_or(u"<none>"_s).toStdString();
        EXPECT_EQ(ArchiveCalendarModes::modeForOpeningDay(c.stored), c.openingDay)
            << c.stored.value_or(u"<none>"_s).toStdString();
    }
}

using ArchiveCalendarRangeTest = ZonedCalendarTest;

TEST_P(ArchiveCalendarRangeTest, SundayEveningBelongsToTheWeekFromMonday)
{
    // The calendar follows the process's zone.
    EXPECT_EQ(calendar.timeZone().id(), QByteArray(GetParam()));
    for (ArchiveCalendarMode mode : {ArchiveCalendarMode::workWeek, ArchiveCalendarMode::week}) {
        const ArchiveCalendarRange range(mode, at(2026, 12, 20, 21, 45), calendar);
        EXPECT_EQ(range.mode, mode);
        EXPECT_EQ(range.anchor, at(2026, 12, 14));
        ASSERT_EQ(range.days.size(), 7);
        for (int index = 0; index < 7; ++index)
            EXPECT_EQ(range.days[index], at(2026, 12, 14 + index));
        EXPECT_EQ(range.interval, (DateInterval{at(2026, 12, 14), at(2026, 12, 21)}));
    }
    // Monday 00:00 itself starts the next week.
    EXPECT_EQ(ArchiveCalendarRange(ArchiveCalendarMode::week, at(2026, 12, 21), calendar).anchor, at(2026, 12, 21));
    EXPECT_EQ(ArchiveCalendarRange(ArchiveCalendarMode::week, at(2026, 12, 20, 23, 59, 59), calendar).anchor,
              at(2026, 12, 14));
}

TEST_P(ArchiveCalendarRangeTest, MonthGridHasSixWeeksFromTheMondayOnOrBeforeTheFirst)
{
    struct Case {
        QDate anchor;
        QDate first;
        QDate gridStart;
        int daysInFocus;
    };
    const Case cases[] = {
        {QDate(2026, 6, 17), QDate(2026, 6, 1), QDate(2026, 6, 1), 30},   // starts on a Monday
        {QDate(2026, 3, 31), QDate(2026, 3, 1), QDate(2026, 2, 23), 31},  // starts on a Sunday
        {QDate(2027, 2, 1), QDate(2027, 2, 1), QDate(2027, 2, 1), 28},    // 28 days from Monday: 4 rows of its own
    };
    for (const Case &c : cases) {
        const ArchiveCalendarRange range(ArchiveCalendarMode::month,
                                         at(c.anchor.year(), c.anchor.month(), c.anchor.day(), 15, 30), calendar);
        EXPECT_EQ(range.anchor, at(c.first.year(), c.first.month(), 1));
        ASSERT_EQ(range.days.size(), 42);
        int inFocus = 0;
        for (int index = 0; index < 42; ++index) {
            const QDate day = c.gridStart.addDays(index);
            EXPECT_EQ(range.days[index], at(day.year(), day.month(), day.day())) << index;
            const bool expected = day.month() == c.first.month();
            EXPECT_EQ(range.isInFocus(range.days[index], calendar), expected) << index;
            inFocus += expected;
        }
        EXPECT_EQ(inFocus, c.daysInFocus);
        const QDate after = c.gridStart.addDays(42);
        EXPECT_EQ(range.interval, (DateInterval{range.days.first(), at(after.year(), after.month(), after.day())}));
    }
}

TEST_P(ArchiveCalendarRangeTest, WeekDaysAreAlwaysInFocus)
{
    const ArchiveCalendarRange range(ArchiveCalendarMode::week, at(2026, 12, 30), calendar);
    EXPECT_EQ(range.days.first(), at(2026, 12, 28));
    for (const Date &day : range.days)
        EXPECT_TRUE(range.isInFocus(day, calendar));
}

TEST_P(ArchiveCalendarRangeTest, ShiftsByWholeWeeksAndMonths)
{
    const ArchiveCalendarRange january(ArchiveCalendarMode::month, at(2027, 1, 1), calendar);
    const ArchiveCalendarRange december = january.shifted(-1, calendar);
    EXPECT_EQ(december, ArchiveCalendarRange(ArchiveCalendarMode::month, at(2026, 12, 1), calendar));
    EXPECT_EQ(december.anchor, at(2026, 12, 1));
    EXPECT_EQ(december.days.first(), at(2026, 11, 30));

    const ArchiveCalendarRange newYearWeek(ArchiveCalendarMode::workWeek, at(2027, 1, 1, 9), calendar);
    EXPECT_EQ(newYearWeek.anchor, at(2026, 12, 28));
    const ArchiveCalendarRange weekBefore = newYearWeek.shifted(-1, calendar);
    EXPECT_EQ(weekBefore.mode, ArchiveCalendarMode::workWeek);
    EXPECT_EQ(weekBefore.anchor, at(2026, 12, 21));

    // Five single steps land where one step of five does, on the first of a month and on a Monday.
    ArchiveCalendarRange month(ArchiveCalendarMode::month, at(2026, 10, 31, 23, 30), calendar);
    ArchiveCalendarRange week(ArchiveCalendarMode::week, at(2026, 10, 31, 23, 30), calendar);
    for (int step = 0; step < 5; ++step) {
        month = month.shifted(1, calendar);
        week = week.shifted(1, calendar);
    }
    EXPECT_EQ(month.anchor, at(2027, 3, 1));
    EXPECT_EQ(month, ArchiveCalendarRange(ArchiveCalendarMode::month, at(2026, 10, 1), calendar).shifted(5, calendar));
    EXPECT_EQ(week.anchor, at(2026, 11, 30));
    EXPECT_EQ(week.days.size(), 7);
    EXPECT_EQ(qHash(week), qHash(ArchiveCalendarRange(ArchiveCalendarMode::week, at(2026, 12, 6, 12), calendar)));
    EXPECT_EQ(week.shifted(0, calendar), week);
}

TEST_P(ArchiveCalendarRangeTest, EqualRangesAreEqualAndHashAlike)
{
    const ArchiveCalendarRange a(ArchiveCalendarMode::week, at(2026, 12, 16, 8), calendar);
    const ArchiveCalendarRange b(ArchiveCalendarMode::week, at(2026, 12, 19, 22), calendar);
    const ArchiveCalendarRange c(ArchiveCalendarMode::workWeek, at(2026, 12, 16, 8), calendar);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 7), qHash(b, 7));
    EXPECT_NE(a, c);
    EXPECT_NE(qHash(a), qHash(c));
    EXPECT_EQ(a.days, c.days);
    EXPECT_EQ(a.interval, c.interval);
}

TEST_P(ArchiveCalendarRangeTest, DaySequenceCountsCalendarDays)
{
    EXPECT_TRUE(ArchiveCalendarRange::daySequence(at(2026, 12, 1), 0, calendar).isEmpty());
    EXPECT_TRUE(ArchiveCalendarRange::daySequence(at(2026, 12, 1), -3, calendar).isEmpty());
    const QList<Date> days = ArchiveCalendarRange::daySequence(at(2026, 12, 30), 4, calendar);
    EXPECT_EQ(days, (QList{at(2026, 12, 30), at(2026, 12, 31), at(2027, 1, 1), at(2027, 1, 2)}));
    // A point inside a day keeps its time of day.
    EXPECT_EQ(ArchiveCalendarRange::daySequence(at(2026, 12, 30, 14, 5), 2, calendar).last(), at(2026, 12, 31, 14, 5));
}

INSTANTIATE_TEST_SUITE_P(Zones, ArchiveCalendarRangeTest, ::testing::ValuesIn(calendarZones), zoneTestName);

TEST(ArchiveCalendarClock, WeeksRunFromMondayWhateverTheRegion)
{
    const ArchiveCalendar american = ArchiveCalendarClock::calendar(QTimeZone("America/New_York"), QLocale(u"en_US"_s));
    EXPECT_EQ(QLocale(u"en_US"_s).firstDayOfWeek(), Qt::Sunday);
    EXPECT_EQ(american.firstWeekday(), Qt::Monday);
    EXPECT_EQ(american.minimumDaysInFirstWeek(), 4);
    const Date sunday = localTime(american, 2026, 12, 20, 10);
    const ArchiveCalendarRange range(ArchiveCalendarMode::week, sunday, american);
    EXPECT_EQ(range.anchor, localTime(american, 2026, 12, 14));
    EXPECT_EQ(range.days.last(), localTime(american, 2026, 12, 20));
    const ArchiveCalendarRange month(ArchiveCalendarMode::month, sunday, american);
    EXPECT_EQ(month.days.first(), localTime(american, 2026, 11, 30));
}

TEST(ArchiveCalendarClock, WeekendComesFromTheRegion)
{
    const ArchiveCalendar russian = calendarOf("Europe/Moscow");
    EXPECT_EQ(russian.weekendDays(), (QList{Qt::Saturday, Qt::Sunday}));
    EXPECT_TRUE(russian.isWeekend(localTime(russian, 2026, 12, 19, 12)));
    EXPECT_FALSE(russian.isWeekend(localTime(russian, 2026, 12, 18, 23, 59)));

    // A region whose weekend is Friday and Saturday.
    const QLocale israeli(u"he_IL"_s);
    const ArchiveCalendar other = ArchiveCalendarClock::calendar(QTimeZone("Asia/Jerusalem"), israeli);
    EXPECT_EQ(other.weekendDays(), (QList{Qt::Friday, Qt::Saturday}));
    EXPECT_FALSE(other.isWeekend(localTime(other, 2026, 12, 20, 12)));
}

TEST(ArchiveCalendarClock, DaylightSavingWeeksHaveSevenMidnights)
{
    LocalTimeZone zone(u"Europe/Moscow"_s);  // the calendar's zone counts, not the system's
    const ArchiveCalendar berlin = calendarOf("Europe/Berlin");
    struct Case {
        QDate day;
        int changeIndex;   // the day whose next midnight is not 24 hours later
        double hours;
    };
    const Case cases[] = {{QDate(2026, 10, 22), 6, 25}, {QDate(2026, 3, 26), 6, 23}};
    for (const Case &c : cases) {
        const ArchiveCalendarRange range(ArchiveCalendarMode::week,
                                         localTime(berlin, c.day.year(), c.day.month(), c.day.day(), 12), berlin);
        ASSERT_EQ(range.days.size(), 7);
        QList<Date> ends = range.days.mid(1);
        ends.append(range.interval.end);
        for (int index = 0; index < 7; ++index) {
            EXPECT_EQ(berlin.local(range.days[index]).time(), QTime(0, 0)) << index;
            EXPECT_EQ(ends[index].secondsSince(range.days[index]), (index == c.changeIndex ? c.hours : 24) * 3600)
                << index;
        }
    }
}

TEST(ArchiveCalendarClock, MidnightInAClockGapStartsTheDayAtItsFirstMoment)
{
    // Santiago moved its clocks forward at 00:00 on 2026-09-06: the day starts at 01:00.
    const ArchiveCalendar santiago = calendarOf("America/Santiago");
    const ArchiveCalendarRange range(ArchiveCalendarMode::week, localTime(santiago, 2026, 9, 3, 12), santiago);
    ASSERT_EQ(range.days.size(), 7);
    EXPECT_EQ(santiago.local(range.days[6]).date(), QDate(2026, 9, 6));
    EXPECT_EQ(santiago.local(range.days[6]).time(), QTime(1, 0));
    EXPECT_EQ(range.interval.end.secondsSince(range.days[6]), 23 * 3600);
}

TEST(ArchiveCalendarClock, InstantsOutsideTheCalendarHaveNoDay)
{
    const ArchiveCalendar calendar = calendarOf("UTC");
    EXPECT_EQ(calendar.dayOf(Date(std::nan(""))), std::nullopt);
    EXPECT_EQ(calendar.startOfDay(Date(1e300)), std::nullopt);
    const ArchiveCalendarRange range(ArchiveCalendarMode::month, Date(std::numeric_limits<double>::infinity()), calendar);
    EXPECT_TRUE(range.days.isEmpty());
    EXPECT_EQ(range.interval.start, range.anchor);
    EXPECT_EQ(range.interval.end, range.anchor);
}
