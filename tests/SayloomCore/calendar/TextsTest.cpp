#include "CalendarTestSupport.h"
#include "calendar/ArchiveCalendarRange.h"
#include "calendar/ArchiveCalendarTexts.h"

#include <QThread>

#include <atomic>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

// Texts are written in the calendar's zone (Moscow here) whatever the process's zone is.
class ArchiveCalendarTextsTest : public ::testing::TestWithParam<const char *> {
protected:
    ArchiveCalendarTextsTest() : m_zone(QString::fromLatin1(GetParam())) {}

    Date at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const
    {
        return localTime(moscow, year, month, day, hour, minute, second);
    }

private:
    LocalTimeZone m_zone;

protected:
    const ArchiveCalendar moscow = calendarOf("Europe/Moscow");
};

TEST_P(ArchiveCalendarTextsTest, DayHeaders)
{
    EXPECT_EQ(calendarDayHeaderText(at(2026, 12, 17, 12), moscow), u"Чт 17"_s);
    EXPECT_EQ(calendarDayHeaderText(at(2026, 12, 20), moscow), u"Вс 20"_s);
    EXPECT_EQ(calendarDayHeaderText(at(2026, 12, 14, 23, 59), moscow), u"Пн 14"_s);
    // 00:30 in Moscow is still the evening before in Berlin.
    EXPECT_EQ(calendarDayHeaderText(at(2026, 12, 17, 0, 30), calendarOf("Europe/Berlin")), u"Ср 16"_s);
}

TEST_P(ArchiveCalendarTextsTest, RangeTitles)
{
    const ArchiveCalendarRange december(ArchiveCalendarMode::month, at(2026, 12, 17), moscow);
    EXPECT_EQ(calendarRangeTitle(december, std::nullopt, moscow), u"Декабрь 2026"_s);
    EXPECT_EQ(calendarRangeTitle(december.shifted(-6, moscow), std::nullopt, moscow), u"Июнь 2026"_s);
    EXPECT_EQ(calendarRangeTitle(december.shifted(2, moscow), std::nullopt, moscow), u"Февраль 2027"_s);

    struct Case {
        const char *name;
        ArchiveCalendarMode mode;
        Date anchor;
        std::optional<Date> lastDay;
        QString title;
    };
    const Case cases[] = {
        {"one month", ArchiveCalendarMode::week, at(2026, 12, 17), {}, u"14–20 дек 26"_s},
        {"two months", ArchiveCalendarMode::week, at(2026, 12, 2), {}, u"30 нояб – 6 дек 26"_s},
        {"New Year", ArchiveCalendarMode::week, at(2027, 1, 1), {}, u"28 дек 26 – 3 янв 27"_s},
        {"work week ending Friday", ArchiveCalendarMode::workWeek, at(2026, 12, 17), at(2026, 12, 18),
         u"14–18 дек 26"_s},
        {"work week of New Year ending Friday", ArchiveCalendarMode::workWeek, at(2027, 1, 1), at(2027, 1, 1),
         u"28 дек 26 – 1 янв 27"_s},
        {"work week ending in the first month", ArchiveCalendarMode::workWeek, at(2026, 9, 30), at(2026, 10, 2),
         u"28 сент – 2 окт 26"_s},
    };
    for (const Case &c : cases) {
        const ArchiveCalendarRange range(c.mode, c.anchor, moscow);
        EXPECT_EQ(calendarRangeTitle(range, c.lastDay, moscow), c.title) << c.name;
    }

    ArchiveCalendarRange empty(ArchiveCalendarMode::workWeek, at(2026, 12, 17), moscow);
    empty.days.clear();
    EXPECT_EQ(calendarRangeTitle(empty, std::nullopt, moscow), QString());
    EXPECT_EQ(calendarRangeTitle(empty, at(2026, 12, 18), moscow), QString());
}

TEST_P(ArchiveCalendarTextsTest, WhenLines)
{
    const Date start = at(2026, 12, 17, 10, 30);
    struct Case {
        const char *name;
        bool isLive;
        double length;
        QString status;
    };
    const Case cases[] = {
        {"live", true, 4000, u"идёт запись"_s},
        {"live, no length", true, std::nan(""), u"идёт запись"_s},
        {"59.9 s", false, 59.9, u"без длительности"_s},
        {"60 s", false, 60, u"1 мин записи"_s},
        {"119 s", false, 119, u"1 мин записи"_s},
        {"3600 s", false, 3600, u"1 ч записи"_s},
        {"3660 s", false, 3660, u"1 ч 1 мин записи"_s},
        {"7199 s", false, 7199, u"1 ч 59 мин записи"_s},
        {"not a number", false, std::nan(""), u"без длительности"_s},
        {"infinite", false, std::numeric_limits<double>::infinity(), u"без длительности"_s},
        {"negative", false, -5, u"без длительности"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(calendarEntryWhenText(start, c.isLive, moscow, c.length), u"Чт, 17 дек · 10:30 · "_s + c.status)
            << c.name;
    EXPECT_EQ(calendarEntryWhenText(at(2027, 1, 1, 0, 5), false, moscow, 600), u"Пт, 1 янв · 00:05 · 10 мин записи"_s);
    EXPECT_EQ(calendarEntryWhenText(at(2027, 5, 9, 23, 59), true, moscow, 0), u"Вс, 9 мая · 23:59 · идёт запись"_s);
}

TEST_P(ArchiveCalendarTextsTest, RecordedLengths)
{
    struct Case {
        double seconds;
        QString text;
    };
    const Case cases[] = {
        {60, u"1 мин"_s},      {119, u"1 мин"_s},        {3599.9, u"59 мин"_s},        {3600, u"1 ч"_s},
        {3660, u"1 ч 1 мин"_s}, {7199, u"1 ч 59 мин"_s}, {86400 * 3, u"72 ч"_s},
        // Huge lengths clamp to the largest whole number of minutes instead of overflowing.
        {1e30, QString::number(std::numeric_limits<qint64>::max() / 60) + u" ч 7 мин"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(recordedLengthText(c.seconds), c.text) << c.seconds;
}

INSTANTIATE_TEST_SUITE_P(Zones, ArchiveCalendarTextsTest, ::testing::Values("UTC", "Europe/Berlin"), zoneTestName);

TEST(ArchiveCalendarTexts, Capitalises)
{
    EXPECT_EQ(capitalizedText(QString()), QString());
    EXPECT_EQ(capitalizedText(u"декабрь 2026"_s), u"Декабрь 2026"_s);
    EXPECT_EQ(capitalizedText(u"ёлка Ёж"_s), u"Ёлка Ёж"_s);
    EXPECT_EQ(capitalizedText(u"1 янв"_s), u"1 янв"_s);
    // The first user-perceived character only: и with a combining breve stays one character.
    EXPECT_EQ(capitalizedText(u"и\u0306од"_s), u"И\u0306од"_s);
}

TEST(ArchiveCalendarTexts, AllSixPatterns)
{
    const ArchiveCalendar utc = calendarOf("UTC");
    const Date date = localTime(utc, 2026, 12, 17, 8, 5);
    struct Case {
        CalendarDatePattern pattern;
        QString text;
    };
    const Case cases[] = {
        {CalendarDatePattern::time, u"08:05"_s},
        {CalendarDatePattern::weekday, u"чт"_s},
        {CalendarDatePattern::dayMonth, u"17 дек"_s},
        {CalendarDatePattern::dayMonthYear, u"17 дек 26"_s},
        {CalendarDatePattern::monthYear, u"декабрь 2026"_s},
        {CalendarDatePattern::weekdayDayMonth, u"чт, 17 дек"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(calendarDateText(c.pattern, date, utc), c.text) << int(c.pattern);
    // A zone given only as an offset.
    const ArchiveCalendar offset = ArchiveCalendarClock::calendar(QTimeZone(5 * 3600 + 30 * 60), QLocale(u"ru_RU"_s));
    EXPECT_EQ(calendarDateText(CalendarDatePattern::time, date, offset), u"13:35"_s);
    EXPECT_EQ(calendarDateText(CalendarDatePattern::time, Date(std::nan("")), utc), QString());
}

TEST(ArchiveCalendarTexts, SharedFormattersServeManyThreadsAndZones)
{
    const Date date(1'797'497'728);   // 2026-12-17 08:55:28 UTC
    const char *zones[] = {"UTC", "Europe/Moscow", "Asia/Tokyo", "America/New_York"};
    const QString expected[] = {u"08:55"_s, u"11:55"_s, u"17:55"_s, u"03:55"_s};
    std::atomic<int> mismatches = 0;
    QList<QThread *> threads;
    for (int index = 0; index < 4; ++index) {
        threads.append(QThread::create([&, index] {
            const ArchiveCalendar calendar = calendarOf(zones[index]);
            for (int round = 0; round < 500; ++round) {
                if (calendarDateText(CalendarDatePattern::time, date, calendar) != expected[index])
                    ++mismatches;
            }
        }));
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    EXPECT_EQ(mismatches, 0);
}
