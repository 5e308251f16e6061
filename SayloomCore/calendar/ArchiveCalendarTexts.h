#pragma once

#include "calendar/ArchiveCalendar.h"
#include "calendar/ArchiveCalendarRange.h"
#include "foundation/Date.h"

#include <QString>

#include <optional>

namespace sayloom {

// The calendar's short Russian texts. Dates are written in the time zone of the calendar passed in,
// never in the system's.

// The shared ru_RU date patterns of the calendar views.
enum class CalendarDatePattern {
    time,            // "HH:mm"
    weekday,         // "EE"
    dayMonth,        // "d MMM"
    dayMonthYear,    // "d MMM yy"
    monthYear,       // "LLLL yyy"
    weekdayDayMonth, // "EE, d MMM"
};

// The instant written with the pattern in the calendar's zone, every "." removed.
QString calendarDateText(CalendarDatePattern pattern, Date date, const ArchiveCalendar &calendar);

// The first user-perceived character upper-cased, the rest kept.
QString capitalizedText(const QString &text);

// "Чт 17": the week grid's day header.
QString calendarDayHeaderText(Date date, const ArchiveCalendar &calendar);

// The period's title: "Декабрь 2026" in month mode; "14–20 дек 26", "28 дек 26 – 3 янв 27" and the
// like in the week modes, ending at `lastDay` when given. Empty for a week range without days.
QString calendarRangeTitle(const ArchiveCalendarRange &range, const std::optional<Date> &lastDay,
                           const ArchiveCalendar &calendar);

// "Чт, 17 дек · 10:30 · 1 ч 5 мин записи" (or "идёт запись", or "без длительности" for less than a
// minute and for a length that is negative or not a number).
QString calendarEntryWhenText(Date start, bool isLive, const ArchiveCalendar &calendar, double recordedLength);

// "5 мин", "1 ч", "1 ч 59 мин" for a length of at least a minute.
QString recordedLengthText(double seconds);

} // namespace sayloom
