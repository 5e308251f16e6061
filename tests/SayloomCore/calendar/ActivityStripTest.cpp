#include "CalendarTestSupport.h"
#include "calendar/ActivityCalendarStrip.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
namespace Strip = ActivityCalendarStrip;

namespace {

const QTimeZone moscow("Europe/Moscow");

Date moscowDay(int year, int month, int day)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(0, 0), moscow));
}

ActivityCalendar::Day day(Date date, qint64 count, double duration, int level = 1)
{
    return ActivityCalendar::Day{date, count, duration, level};
}

} // namespace

TEST(ActivityCalendarStrip, SummaryLeavesOutPartsUnderAMinute)
{
    const Date december3 = moscowDay(2025, 12, 3);
    struct Case {
        const char *name;
        qint64 count;
        double duration;
        std::optional<ActivityCalendar::Day> peak;
        QString summary;
    };
    const Case cases[] = {
        {"full", 12, 9 * 3600 + 40 * 60, day(december3, 3, 2 * 3600 + 5 * 60),
         u"12 встреч · 9 ч 40 м · пик — 3 декабря, 2 ч 5 м"_s},
        {"30 empty days", 0, 0, std::nullopt, u"0 встреч"_s},
        {"total under a minute", 1, 59, day(december3, 1, 59), u"1 встреча"_s},
        {"peak under a minute", 2, 600, day(december3, 1, 59.9), u"2 встречи · 10 м"_s},
        {"peak of exactly a minute", 21, 60, day(december3, 1, 60), u"21 встреча · 1 м · пик — 3 декабря, 1 м"_s},
    };
    for (const Case &c : cases) {
        const ActivityCalendar calendar({}, c.count, c.duration, c.peak);
        EXPECT_EQ(Strip::summaryText(calendar, moscow), c.summary) << c.name;
    }
}

TEST(ActivityCalendarStrip, TooltipsAndWeekLabels)
{
    // 3 December 2025 is a Wednesday.
    const Date december3 = moscowDay(2025, 12, 3);
    struct Case {
        qint64 count;
        double duration;
        QString tooltip;
    };
    const Case cases[] = {
        {2, 3900, u"Ср, 3 декабря — 2 встречи, 1 ч 5 м"_s},
        {0, 0, u"Ср, 3 декабря — без встреч"_s},
        {1, 45, u"Ср, 3 декабря — 1 встреча"_s},
        {5, 60, u"Ср, 3 декабря — 5 встреч, 1 м"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Strip::tooltipText(day(december3, c.count, c.duration), moscow), c.tooltip);
    // In another zone the same instant is another day.
    EXPECT_EQ(Strip::tooltipText(day(december3, 0, 0), QTimeZone("Europe/Berlin")), u"Вт, 2 декабря — без встреч"_s);

    QList<std::optional<ActivityCalendar::Day>> firstRow(7);
    firstRow[2] = day(december3, 0, 0, 0);
    firstRow[3] = day(moscowDay(2025, 12, 4), 0, 0, 0);
    EXPECT_EQ(Strip::weekLabel(firstRow, moscow), u"3 дек"_s);
    EXPECT_EQ(Strip::weekLabel(QList<std::optional<ActivityCalendar::Day>>(7), moscow), QString());
    QList<std::optional<ActivityCalendar::Day>> mayRow(7);
    mayRow[0] = day(moscowDay(2026, 5, 11), 0, 0, 0);
    EXPECT_EQ(Strip::weekLabel(mayRow, moscow), u"11 мая"_s);
}

TEST(ActivityCalendarStrip, CellOpacities)
{
    struct Case {
        int level;
        bool hovered;
        double opacity;
        bool accent;
    };
    const Case cases[] = {
        {0, false, 0.06, false}, {0, true, 0.06, false}, {1, false, 0.3, true},  {1, true, 0.45, true},
        {2, false, 0.5, true},   {2, true, 0.65, true},  {3, true, 0.9, true},   {4, false, 1.0, true},
        {4, true, 1.0, true},    {9, false, 1.0, true},  {9, true, 1.0, true},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(Strip::fillOpacity(c.level, c.hovered), c.opacity, 1e-12) << c.level << ' ' << c.hovered;
        EXPECT_EQ(Strip::usesAccent(c.level), c.accent) << c.level;
    }
    EXPECT_FALSE(Strip::isPickable(day(Date(0), 0, 0, 0)));
    EXPECT_TRUE(Strip::isPickable(day(Date(0), 1, 10, 1)));
}
