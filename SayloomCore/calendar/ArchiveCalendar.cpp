#include "calendar/ArchiveCalendar.h"

#include <cmath>

namespace sayloom {

namespace {

// Far beyond any date a recording can carry, and well inside what QDateTime holds.
constexpr double largestSeconds = 1.0e13;

bool isStartOfItsDay(const QDateTime &local)
{
    return local.isValid() && local == local.date().startOfDay(local.timeZone());
}

std::optional<Date> instant(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return std::nullopt;
    return Date::fromDateTime(dateTime);
}

} // namespace

ArchiveCalendar::ArchiveCalendar(QTimeZone zone, QList<Qt::DayOfWeek> weekendDays)
    : m_zone(zone.isValid() ? std::move(zone) : QTimeZone::utc()), m_weekendDays(std::move(weekendDays))
{
}

QDateTime ArchiveCalendar::local(Date instant) const
{
    const double seconds = instant.secondsSince1970();
    if (!std::isfinite(seconds) || std::abs(seconds) > largestSeconds)
        return {};
    // Milliseconds toward the past, so that 10:00:59.9 still reads 10:00.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds * 1000.0)), m_zone);
}

std::optional<QDate> ArchiveCalendar::dayOf(Date instant) const
{
    const QDateTime dateTime = local(instant);
    if (!dateTime.isValid())
        return std::nullopt;
    return dateTime.date();
}

std::optional<Date> ArchiveCalendar::startOfDay(const QDate &day) const
{
    if (!day.isValid())
        return std::nullopt;
    return instant(day.startOfDay(m_zone));
}

std::optional<Date> ArchiveCalendar::startOfDay(Date instant) const
{
    const std::optional<QDate> day = dayOf(instant);
    return day ? startOfDay(*day) : std::nullopt;
}

template <class Step>
std::optional<Date> ArchiveCalendar::adding(Date start, Step step) const
{
    const QDateTime dateTime = local(start);
    if (!dateTime.isValid())
        return std::nullopt;
    if (isStartOfItsDay(dateTime))
        return startOfDay(step(dateTime.date()));
    return instant(step(dateTime));
}

std::optional<Date> ArchiveCalendar::addingDays(Date start, qint64 days) const
{
    return adding(start, [days](const auto &value) { return value.addDays(days); });
}

std::optional<Date> ArchiveCalendar::addingMonths(Date start, int months) const
{
    return adding(start, [months](const auto &value) { return value.addMonths(months); });
}

std::optional<Date> ArchiveCalendar::startOfWeek(Date instant) const
{
    const std::optional<QDate> day = dayOf(instant);
    if (!day)
        return std::nullopt;
    const int daysSinceFirst = (day->dayOfWeek() - int(firstWeekday()) + 7) % 7;
    return startOfDay(day->addDays(-daysSinceFirst));
}

std::optional<Date> ArchiveCalendar::startOfMonth(Date instant) const
{
    const std::optional<QDate> day = dayOf(instant);
    if (!day)
        return std::nullopt;
    return startOfDay(QDate(day->year(), day->month(), 1));
}

bool ArchiveCalendar::isSameDay(Date a, Date b) const
{
    const std::optional<QDate> first = dayOf(a);
    const std::optional<QDate> second = dayOf(b);
    return first && second && *first == *second;
}

bool ArchiveCalendar::isSameMonth(Date a, Date b) const
{
    const std::optional<QDate> first = dayOf(a);
    const std::optional<QDate> second = dayOf(b);
    return first && second && first->year() == second->year() && first->month() == second->month();
}

bool ArchiveCalendar::isWeekend(Date instant) const
{
    const std::optional<QDate> day = dayOf(instant);
    return day && m_weekendDays.contains(Qt::DayOfWeek(day->dayOfWeek()));
}

std::optional<int> ArchiveCalendar::minuteOfDay(Date instant) const
{
    const QDateTime dateTime = local(instant);
    if (!dateTime.isValid())
        return std::nullopt;
    return dateTime.time().hour() * 60 + dateTime.time().minute();
}

int ArchiveCalendar::dayOfMonth(Date instant) const
{
    const std::optional<QDate> day = dayOf(instant);
    return day ? day->day() : 0;
}

namespace ArchiveCalendarClock {

ArchiveCalendar calendar(const QTimeZone &zone, const QLocale &locale)
{
    const QList<Qt::DayOfWeek> workdays = locale.weekdays();
    QList<Qt::DayOfWeek> weekend;
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
        if (!workdays.contains(Qt::DayOfWeek(day)))
            weekend.append(Qt::DayOfWeek(day));
    }
    return ArchiveCalendar(zone, weekend);
}

} // namespace ArchiveCalendarClock

} // namespace sayloom
