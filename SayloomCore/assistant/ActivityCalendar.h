#pragma once

#include "calendar/ArchiveCalendar.h"
#include "foundation/Date.h"

#include <QList>

#include <optional>

namespace sayloom {

// The activity strip beside the day page: the last 30 days in Monday-first week rows, each day
// with its meeting count, meeting time and an intensity level 0 … 4.
struct ActivityCalendar {
    struct Day {
        Date date;          // the day's start
        qint64 count = 0;
        double duration = 0;
        int level = 0;
        bool operator==(const Day &) const = default;
    };
    struct Entry {
        Date start;
        double duration = 0;
    };

    static constexpr int dayCount = 30;
    static constexpr int levelCount = 4;

    QList<QList<std::optional<Day>>> weeks;   // rows of seven cells, oldest first
    qint64 totalCount = 0;
    double totalDuration = 0;
    std::optional<Day> peak;

    ActivityCalendar() = default;
    ActivityCalendar(QList<QList<std::optional<Day>>> weeks, qint64 totalCount, double totalDuration, std::optional<Day> peak);
    ActivityCalendar(Date now, const QList<Entry> &entries, const ArchiveCalendar &calendar);

    bool operator==(const ActivityCalendar &) const = default;

    static int level(qint64 count, double duration, double maximum);
    // Empty cells before the date in a Monday-first row: 0 for Monday … 6 for Sunday.
    static int leadingBlanks(Date date, const ArchiveCalendar &calendar);
};

} // namespace sayloom
