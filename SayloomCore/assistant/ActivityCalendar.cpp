#include "assistant/ActivityCalendar.h"

#include <QHash>

#include <cmath>

namespace sayloom {

namespace {

struct Bucket {
    qint64 count = 0;
    double duration = 0;
};

} // namespace

ActivityCalendar::ActivityCalendar(QList<QList<std::optional<Day>>> weeks, qint64 totalCount, double totalDuration,
                                   std::optional<Day> peak)
    : weeks(std::move(weeks)), totalCount(totalCount), totalDuration(totalDuration), peak(std::move(peak))
{
}

ActivityCalendar::ActivityCalendar(Date now, const QList<Entry> &entries, const ArchiveCalendar &calendar)
{
    const std::optional<Date> today = calendar.startOfDay(now);
    const std::optional<Date> firstDay = today ? calendar.addingDays(*today, -(dayCount - 1)) : std::nullopt;
    if (!today || !firstDay)
        return;

    QHash<double, Bucket> buckets;   // by the day's start
    for (const Entry &entry : entries) {
        const std::optional<Date> day = calendar.startOfDay(entry.start);
        if (!day || *day < *firstDay || *day > *today)
            continue;
        Bucket &bucket = buckets[day->secondsSince1970()];
        bucket.count += 1;
        bucket.duration += entry.duration > 0 ? entry.duration : 0.0;
    }
    double maximum = 0;
    for (const Bucket &bucket : std::as_const(buckets))
        maximum = std::max(maximum, bucket.duration);

    QList<std::optional<Day>> cells(leadingBlanks(*firstDay, calendar));
    for (int index = 0; index < dayCount; ++index) {
        const std::optional<Date> shifted = calendar.addingDays(*firstDay, index);
        const std::optional<Date> date = shifted ? calendar.startOfDay(*shifted) : std::nullopt;
        if (!date)
            continue;
        const Bucket bucket = buckets.value(date->secondsSince1970());
        const Day day{*date, bucket.count, bucket.duration, level(bucket.count, bucket.duration, maximum)};
        cells.append(day);
        totalCount += day.count;
        totalDuration += day.duration;
        if (day.count >= 1 && (!peak || day.duration >= peak->duration))
            peak = day;
    }
    while (cells.size() % 7 != 0)
        cells.append(std::nullopt);
    for (qsizetype row = 0; row < cells.size(); row += 7)
        weeks.append(cells.mid(row, 7));
}

int ActivityCalendar::level(qint64 count, double duration, double maximum)
{
    if (count <= 0)
        return 0;
    if (!(maximum > 0))
        return 1;
    const double scaled = std::ceil(levelCount * duration / maximum);
    if (std::isnan(scaled))
        return 1;
    return int(std::clamp(scaled, 1.0, double(levelCount)));
}

int ActivityCalendar::leadingBlanks(Date date, const ArchiveCalendar &calendar)
{
    const std::optional<QDate> day = calendar.dayOf(date);
    if (!day)
        return 0;
    // Qt counts Monday as 1 … Sunday as 7.
    return day->dayOfWeek() - 1;
}

} // namespace sayloom
