#include "calendar/ArchiveCalendarRange.h"

using namespace Qt::StringLiterals;

namespace sayloom {

namespace ArchiveCalendarModes {

QString rawValue(ArchiveCalendarMode mode)
{
    switch (mode) {
    case ArchiveCalendarMode::workWeek:
        return u"workWeek"_s;
    case ArchiveCalendarMode::week:
        return u"week"_s;
    case ArchiveCalendarMode::month:
        return u"month"_s;
    }
    return u"week"_s;
}

std::optional<ArchiveCalendarMode> fromRawValue(QStringView text)
{
    for (ArchiveCalendarMode mode : allCases()) {
        if (text == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

QList<ArchiveCalendarMode> allCases()
{
    return {ArchiveCalendarMode::workWeek, ArchiveCalendarMode::week, ArchiveCalendarMode::month};
}

ArchiveCalendarMode storedMode(const std::optional<QString> &storedRaw)
{
    if (!storedRaw)
        return ArchiveCalendarMode::week;
    return fromRawValue(*storedRaw).value_or(ArchiveCalendarMode::week);
}

ArchiveCalendarMode modeForOpeningDay(const std::optional<QString> &storedRaw)
{
    const ArchiveCalendarMode stored = storedMode(storedRaw);
    return stored == ArchiveCalendarMode::workWeek ? ArchiveCalendarMode::workWeek : ArchiveCalendarMode::week;
}

} // namespace ArchiveCalendarModes

ArchiveCalendarRange::ArchiveCalendarRange(ArchiveCalendarMode mode, Date anchorPoint, const ArchiveCalendar &calendar)
    : mode(mode)
{
    const Date dayStart = calendar.startOfDay(anchorPoint).value_or(anchorPoint);
    if (mode == ArchiveCalendarMode::month) {
        anchor = calendar.startOfMonth(anchorPoint).value_or(dayStart);
        const Date gridStart = calendar.startOfWeek(anchor).value_or(anchor);
        days = daySequence(gridStart, 42, calendar);
    } else {
        anchor = calendar.startOfWeek(anchorPoint).value_or(dayStart);
        days = daySequence(anchor, 7, calendar);
    }
    if (days.isEmpty()) {
        interval = {anchor, anchor};
    } else {
        interval.start = days.first();
        interval.end = calendar.addingDays(days.last(), 1).value_or(anchor);
    }
}

ArchiveCalendarRange ArchiveCalendarRange::shifted(int steps, const ArchiveCalendar &calendar) const
{
    const std::optional<Date> moved = mode == ArchiveCalendarMode::month
        ? calendar.addingMonths(anchor, steps)
        : calendar.addingDays(anchor, qint64(steps) * 7);
    return ArchiveCalendarRange(mode, moved.value_or(anchor), calendar);
}

bool ArchiveCalendarRange::isInFocus(Date day, const ArchiveCalendar &calendar) const
{
    if (mode != ArchiveCalendarMode::month)
        return true;
    return calendar.isSameMonth(day, anchor);
}

QList<Date> ArchiveCalendarRange::daySequence(Date start, int count, const ArchiveCalendar &calendar)
{
    QList<Date> result;
    result.reserve(qMax(count, 0));
    for (int index = 0; index < count; ++index) {
        if (const std::optional<Date> day = calendar.addingDays(start, index))
            result.append(*day);
    }
    return result;
}

size_t qHash(const ArchiveCalendarRange &range, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, ArchiveCalendarModes::rawValue(range.mode));
    seed = combine(seed, range.anchor.secondsSince1970());
    seed = combine(seed, range.interval.start.secondsSince1970());
    seed = combine(seed, range.interval.end.secondsSince1970());
    seed = combine(seed, range.days.size());
    for (const Date &day : range.days)
        seed = combine(seed, day.secondsSince1970());
    return seed;
}

} // namespace sayloom
