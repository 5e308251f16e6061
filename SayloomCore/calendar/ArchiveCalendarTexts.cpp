#include "calendar/ArchiveCalendarTexts.h"

#include "foundation/IcuDateText.h"
#include "foundation/UnicodeText.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

QString patternText(CalendarDatePattern pattern)
{
    switch (pattern) {
    case CalendarDatePattern::time:
        return u"HH:mm"_s;
    case CalendarDatePattern::weekday:
        return u"EE"_s;
    case CalendarDatePattern::dayMonth:
        return u"d MMM"_s;
    case CalendarDatePattern::dayMonthYear:
        return u"d MMM yy"_s;
    case CalendarDatePattern::monthYear:
        return u"LLLL yyy"_s;
    case CalendarDatePattern::weekdayDayMonth:
        return u"EE, d MMM"_s;
    }
    return QString();
}

// Whole minutes of a length, truncated, in 64 bits and clamped instead of overflowing.
qint64 wholeMinutes(double seconds)
{
    const double minutes = std::trunc(seconds / 60.0);
    if (!(minutes > 0))
        return 0;
    if (minutes >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(minutes);
}

} // namespace

QString calendarDateText(CalendarDatePattern pattern, Date date, const ArchiveCalendar &calendar)
{
    return icuPatternText(patternText(pattern), date, calendar.timeZone()).remove(u'.');
}

QString capitalizedText(const QString &text)
{
    const QString first = leadingGraphemes(text, 1);
    return first.toUpper() + text.mid(first.size());
}

QString calendarDayHeaderText(Date date, const ArchiveCalendar &calendar)
{
    return capitalizedText(calendarDateText(CalendarDatePattern::weekday, date, calendar)) + u' '
        + QString::number(calendar.dayOfMonth(date));
}

QString calendarRangeTitle(const ArchiveCalendarRange &range, const std::optional<Date> &lastDay,
                           const ArchiveCalendar &calendar)
{
    if (range.mode == ArchiveCalendarMode::month)
        return capitalizedText(calendarDateText(CalendarDatePattern::monthYear, range.anchor, calendar));
    if (range.days.isEmpty())
        return QString();
    const Date first = range.days.first();
    const Date last = lastDay.value_or(range.days.last());
    const QString lastText = calendarDateText(CalendarDatePattern::dayMonthYear, last, calendar);
    if (calendar.isSameMonth(first, last))
        return QString::number(calendar.dayOfMonth(first)) + u'–' + lastText;
    const std::optional<QDate> firstDay = calendar.dayOf(first);
    const std::optional<QDate> lastDate = calendar.dayOf(last);
    if (firstDay && lastDate && firstDay->year() == lastDate->year())
        return calendarDateText(CalendarDatePattern::dayMonth, first, calendar) + u" – "_s + lastText;
    return calendarDateText(CalendarDatePattern::dayMonthYear, first, calendar) + u" – "_s + lastText;
}

QString calendarEntryWhenText(Date start, bool isLive, const ArchiveCalendar &calendar, double recordedLength)
{
    QString status;
    if (isLive)
        status = u"идёт запись"_s;
    else if (!std::isfinite(recordedLength) || recordedLength < 60)
        status = u"без длительности"_s;
    else
        status = recordedLengthText(recordedLength) + u" записи"_s;
    return capitalizedText(calendarDateText(CalendarDatePattern::weekdayDayMonth, start, calendar)) + u" · "_s
        + calendarDateText(CalendarDatePattern::time, start, calendar) + u" · "_s + status;
}

QString recordedLengthText(double seconds)
{
    const qint64 minutes = wholeMinutes(seconds);
    if (minutes < 60)
        return QString::number(minutes) + u" мин"_s;
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QString::number(hours) + u" ч"_s;
    return QString::number(hours) + u" ч "_s + QString::number(rest) + u" мин"_s;
}

} // namespace sayloom
