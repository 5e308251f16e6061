#pragma once

#include "foundation/Date.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace sayloom {

// The calendar every day, week and month computation of the archive calendar runs in: a time
// zone, weeks from Monday (at least four days in the first week of a year, whatever the region
// says) and the region's weekend. Days are local calendar days of the zone, so a day with a
// daylight-saving change is 23 or 25 hours long; a day whose midnight falls into a clock gap starts
// at its first valid moment.
class ArchiveCalendar {
public:
    ArchiveCalendar(QTimeZone zone, QList<Qt::DayOfWeek> weekendDays);

    const QTimeZone &timeZone() const { return m_zone; }
    static constexpr Qt::DayOfWeek firstWeekday() { return Qt::Monday; }
    static constexpr int minimumDaysInFirstWeek() { return 4; }
    const QList<Qt::DayOfWeek> &weekendDays() const { return m_weekendDays; }

    // The instant seen in the calendar's zone; invalid for an instant the calendar cannot hold
    // (not finite or far outside any plausible time).
    QDateTime local(Date instant) const;
    std::optional<QDate> dayOf(Date instant) const;
    std::optional<Date> startOfDay(const QDate &day) const;
    std::optional<Date> startOfDay(Date instant) const;

    // Calendar addition: the same time of day `days` days or `months` months later (the start of
    // the resulting day when the instant is the start of its own day).
    std::optional<Date> addingDays(Date instant, qint64 days) const;
    std::optional<Date> addingMonths(Date instant, int months) const;

    // 00:00 of the Monday of the instant's week; 00:00 of the first of its month.
    std::optional<Date> startOfWeek(Date instant) const;
    std::optional<Date> startOfMonth(Date instant) const;

    bool isSameDay(Date a, Date b) const;
    bool isSameMonth(Date a, Date b) const;
    bool isWeekend(Date instant) const;
    // Hour × 60 + minute of the instant's local time (seconds dropped); none when unknown.
    std::optional<int> minuteOfDay(Date instant) const;
    // The day of the month, 1 … 31; 0 when unknown.
    int dayOfMonth(Date instant) const;

    bool operator==(const ArchiveCalendar &other) const
    {
        return m_zone == other.m_zone && m_weekendDays == other.m_weekendDays;
    }

private:
    // `step` applied to the day (for a start of day) or to the local date and time.
    template <class Step>
    std::optional<Date> adding(Date start, Step step) const;

    QTimeZone m_zone;
    QList<Qt::DayOfWeek> m_weekendDays;
};

namespace ArchiveCalendarClock {

// The calendar of the archive calendar for a time zone and a region: Monday first, four days in
// the first week, and the region's weekend (the days that `QLocale::weekdays` leaves out).
ArchiveCalendar calendar(const QTimeZone &zone = QTimeZone::systemTimeZone(), const QLocale &locale = QLocale());

} // namespace ArchiveCalendarClock

} // namespace sayloom
