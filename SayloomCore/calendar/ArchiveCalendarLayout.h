#pragma once

#include "calendar/ArchiveCalendar.h"
#include "calendar/ArchiveCalendarEntries.h"
#include "foundation/Date.h"

#include <QList>
#include <QUuid>

#include <array>
#include <optional>
#include <set>

namespace sayloom::ArchiveCalendarLayout {

inline constexpr int minutesPerDay = 1440;
// A shorter block still counts this long when overlaps are tested.
inline constexpr int minimumSpan = 20;
// Blocks whose starts lie closer than this share the width; later ones cascade over earlier ones.
inline constexpr int sideBySideWindow = 15;
inline constexpr int maximumIndent = 3;
inline constexpr double emptyWeekendWeight = 0.4;
inline constexpr double quietWeekendColumnWeight = 0.5;
inline constexpr int scrollFloorMinute = 360;
inline constexpr int defaultScrollHour = 8;

// The piece of an entry that falls on one shown day, in minutes of that day.
struct Segment {
    QUuid entryID;
    Date day;             // 00:00 of the day, one of the range's days
    int startMinute = 0;  // 0 … 1440
    int endMinute = 0;    // 0 … 1440, after startMinute
    bool isFirst = false; // the entry starts on this day

    bool operator==(const Segment &) const = default;
};

size_t qHash(const Segment &segment, size_t seed = 0);

// A segment placed in its day column.
struct Placed {
    Segment segment;
    int column = 0;       // inside its side-by-side group
    int columnCount = 1;  // columns of that group
    int columnSpan = 1;   // columns covered from `column` to the right
    int indent = 0;       // cascade level, 0 … 3
    std::optional<int> coveredFrom; // earliest start of a later block drawn over this one

    bool operator==(const Placed &) const = default;
};

// One day of the month grid.
struct MonthCell {
    Date day;
    QList<ArchiveCalendarEntry> entries; // listed, in display order
    int overflow = 0;                    // entries of the day that are not listed

    bool operator==(const MonthCell &) const = default;
};

// The entry's pieces on each of `days` that the span from `start` to `end` touches, in day order.
QList<Segment> segments(const QUuid &entryID, Date start, Date end, const QList<Date> &days,
                        const ArchiveCalendar &calendar);

// Hour × 60 + minute of the instant in the calendar, at most 1440 (0 when unknown).
int minuteOfDay(Date instant, const ArchiveCalendar &calendar);

// Places one day column's segments: sorted by start, longer first, then by id text; blocks that
// start less than 15 minutes apart stand side by side, later ones cascade over earlier ones.
QList<Placed> place(const QList<Segment> &daySegments, int minimumSpanMinutes = minimumSpan);

// One weight per day: 1 for a working day or a busy weekend day; an empty weekend day 0 when
// `hidesEmptyWeekend` (work-week mode), else 0.4.
QList<double> dayWeights(const QList<Date> &days, const std::set<Date> &busyDays, bool hidesEmptyWeekend,
                         const ArchiveCalendar &calendar);

// The days that hold a piece of some entry (live ones running until `now`).
std::set<Date> busyDays(const QList<ArchiveCalendarEntry> &entries, const QList<Date> &days, Date now,
                        const ArchiveCalendar &calendar);

// One segment per entry: the one on its start day, else its earliest. In the order the entries
// first appear.
QList<Segment> primarySegments(const QList<Segment> &allSegments);

// The hour the week grid first scrolls to (0 … 22): an hour before the selected entry, else before
// the earliest start from 6:00 on (of `day` only, when given), else before the earliest start;
// 8 when nothing starts.
int initialScrollHour(const QList<Segment> &allSegments, const std::optional<Date> &day,
                      const std::optional<QUuid> &selectedID);

// One cell per day of `days`: the entries that start that day, ordered by start and then by id
// text, as many as `limit` lines allow (one line kept for the overflow count when they do not fit).
QList<MonthCell> monthCells(const QList<ArchiveCalendarEntry> &entries, const QList<Date> &days, int limit,
                            const ArchiveCalendar &calendar);

// Seven column weights, Monday first: 0.5 for a weekend column none of whose days holds two or
// more entries, else 1.
std::array<double, 7> monthColumnWeights(const QList<MonthCell> &cells, const ArchiveCalendar &calendar);

// Whole lines of `lineHeight` that fit into `height` − `reserved`; at least 1 (also for a line
// height that is not above 0).
int fittingLines(double height, double reserved, double lineHeight);

} // namespace sayloom::ArchiveCalendarLayout
