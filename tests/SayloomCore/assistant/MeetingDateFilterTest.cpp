#include "AssistantTestSupport.h"

#include "assistant/MeetingDateFilter.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
using MeetingDateFilter::Window;

namespace {

struct Case {
    QString question;
    std::optional<Window> window;
};

void expectWindows(const QList<Case> &cases, Date now, const ArchiveCalendar &calendar)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        const std::optional<Window> found = MeetingDateFilter::window(c.question, now, calendar);
        EXPECT_EQ(found.has_value(), c.window.has_value());
        if (found && c.window) {
            EXPECT_EQ(found->label, c.window->label);
            EXPECT_EQ(found->start.toDateTime(), c.window->start.toDateTime());
            EXPECT_EQ(found->end.toDateTime(), c.window->end.toDateTime());
        }
    }
}

} // namespace

TEST(MeetingDateFilter, PhrasesInMoscow)
{
    const ArchiveCalendar calendar = calendarIn("Europe/Moscow");
    const auto at = [](int month, int day, int hour, int minute = 0) { return wallClock("Europe/Moscow", 2026, month, day, hour, minute); };
    const Date now = at(3, 18, 15, 40);
    const QList<Case> cases = {
        {u"Что было за последние 10 дней?"_s, Window{at(3, 8, 15, 40), now, u"последние 10 дн."_s}},
        {u"за 1 день"_s, Window{at(3, 17, 15, 40), now, u"последние 1 дн."_s}},
        {u"за 2 дня"_s, Window{at(3, 16, 15, 40), now, u"последние 2 дн."_s}},
        {u"ЗА ПОСЛЕДНИЙ 3 ДНЯ"_s, Window{at(3, 15, 15, 40), now, u"последние 3 дн."_s}},
        {u"за 0 дней"_s, std::nullopt},
        {u"за 0 дней и сегодня"_s, Window{at(3, 18, 0), now, u"сегодня"_s}},
        {u"за 2 недели"_s, Window{at(3, 4, 15, 40), now, u"последние 2 нед."_s}},
        {u"за последнюю неделю"_s, Window{at(3, 11, 15, 40), now, u"последняя неделя"_s}},
        {u"Позавчера"_s, Window{at(3, 16, 0), at(3, 17, 0), u"позавчера"_s}},
        {u"ПОЗАВЧЕРА"_s, Window{at(3, 16, 0), at(3, 17, 0), u"позавчера"_s}},
        {u"что было вчера"_s, Window{at(3, 17, 0), at(3, 18, 0), u"вчера"_s}},
        {u"Что обсуждали на этой неделе?"_s, Window{at(3, 11, 15, 40), now, u"последняя неделя"_s}},
        {u"за прошедшую неделю"_s, Window{at(3, 11, 15, 40), now, u"последняя неделя"_s}},
        {u"за прошлый месяц"_s, Window{at(2, 18, 15, 40), now, u"последний месяц"_s}},
        {u"вчера и за неделю"_s, Window{at(3, 17, 0), at(3, 18, 0), u"вчера"_s}},
        {u"за неделю и за 5 дней"_s, Window{at(3, 13, 15, 40), now, u"последние 5 дн."_s}},
        {u"в этом месяце всё прошлО ХОРОШО, ёлки"_s, Window{at(2, 18, 15, 40), now, u"последний месяц"_s}},
        {u"Какие решения приняли?"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"за 99999999999999999999999 дней"_s, std::nullopt},
        {u"за 1317624576693539402 недели"_s, std::nullopt},
        {u"за 1317624576693539402 недели, вчера"_s, Window{at(3, 17, 0), at(3, 18, 0), u"вчера"_s}},
        {u"за ٣ дня"_s, std::nullopt},
    };
    expectWindows(cases, now, calendar);
}

TEST(MeetingDateFilter, TodayShortlyAfterMidnight)
{
    const ArchiveCalendar calendar = calendarIn("Europe/Moscow");
    const Date now = wallClock("Europe/Moscow", 2026, 3, 18, 0, 0, 5);
    expectWindows({{u"Встречи сегодня"_s, Window{wallClock("Europe/Moscow", 2026, 3, 18), now, u"сегодня"_s}}}, now, calendar);
}

TEST(MeetingDateFilter, DaysAreCalendarDaysAcrossADaylightSavingChange)
{
    // Clocks in Berlin go forward on 29 March 2026 at 02:00.
    const ArchiveCalendar calendar = calendarIn("Europe/Berlin");
    const auto at = [](int day, int hour, int minute = 0) { return wallClock("Europe/Berlin", 2026, 3, day, hour, minute); };
    const Date now = at(30, 10, 0);
    const QList<Case> cases = {
        {u"за 2 дня"_s, Window{at(28, 10), now, u"последние 2 дн."_s}},
        {u"позавчера"_s, Window{at(28, 0), at(29, 0), u"позавчера"_s}},
        {u"вчера"_s, Window{at(29, 0), at(30, 0), u"вчера"_s}},
    };
    expectWindows(cases, now, calendar);
    // The two-day window is 47 hours long, yesterday 23 hours.
    EXPECT_EQ(now.secondsSince(MeetingDateFilter::window(u"за 2 дня"_s, now, calendar)->start), 47 * 3600);
    const Window yesterday = *MeetingDateFilter::window(u"вчера"_s, now, calendar);
    EXPECT_EQ(yesterday.end.secondsSince(yesterday.start), 23 * 3600);
}

TEST(MeetingDateFilter, MonthBackFromTheThirtyFirstOfMarch)
{
    const ArchiveCalendar calendar = calendarIn("Europe/Moscow");
    const Date now = wallClock("Europe/Moscow", 2026, 3, 31, 12, 0);
    // The calendar's month arithmetic keeps the day within February: 28 February.
    expectWindows({{u"в этом месяце"_s, Window{wallClock("Europe/Moscow", 2026, 2, 28, 12, 0), now, u"последний месяц"_s}}}, now,
                  calendar);
}
