#include "calendar/ArchiveCalendarLayout.h"

#include "foundation/UuidText.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace sayloom::ArchiveCalendarLayout {

namespace {

int fromStartOfDay(Date instant, const ArchiveCalendar &calendar)
{
    return std::min(calendar.minuteOfDay(instant).value_or(0), minutesPerDay);
}

// Whole minutes, rounded up, of a length in seconds; clamped to a day.
int minutesUp(double seconds)
{
    if (!(seconds > 0))
        return 0;
    return int(std::min(std::ceil(seconds / 60.0), double(minutesPerDay)));
}

int scrollHour(int minute)
{
    return minute < 60 ? 0 : minute / 60 - 1;
}

bool idLess(const QUuid &a, const QUuid &b)
{
    return uuidText(a) < uuidText(b);
}

} // namespace

size_t qHash(const Segment &segment, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, segment.entryID);
    seed = combine(seed, segment.day.secondsSince1970());
    seed = combine(seed, segment.startMinute);
    seed = combine(seed, segment.endMinute);
    return combine(seed, segment.isFirst);
}

QList<Segment> segments(const QUuid &entryID, Date start, Date end, const QList<Date> &days,
                        const ArchiveCalendar &calendar)
{
    QList<Segment> result;
    if (!(end > start))
        return result;
    const std::optional<Date> startDay = calendar.startOfDay(start);
    for (const Date &day : days) {
        const std::optional<Date> next = calendar.addingDays(day, 1);
        if (!next)
            continue;
        if (!(start < *next && end > day))
            continue;
        const int startMinute = start > day ? fromStartOfDay(start, calendar) : 0;
        int endMinute = end < *next ? fromStartOfDay(end, calendar) : minutesPerDay;
        if (startMinute >= endMinute) {
            // Within one clock minute, or the clock went back across a daylight-saving change.
            const double overlapSeconds = std::min(*next, end).secondsSince(std::max(day, start));
            endMinute = std::min(startMinute + std::max(1, minutesUp(overlapSeconds)), minutesPerDay);
            if (startMinute >= endMinute)
                continue;
        }
        result.append(Segment{entryID, day, startMinute, endMinute, startDay && calendar.isSameDay(day, *startDay)});
    }
    return result;
}

int minuteOfDay(Date instant, const ArchiveCalendar &calendar)
{
    return fromStartOfDay(instant, calendar);
}

QList<Placed> place(const QList<Segment> &daySegments, int minimumSpanMinutes)
{
    QList<Segment> sorted = daySegments;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Segment &a, const Segment &b) {
        if (a.startMinute != b.startMinute)
            return a.startMinute < b.startMinute;
        if (a.endMinute != b.endMinute)
            return a.endMinute > b.endMinute;
        return idLess(a.entryID, b.entryID);
    });
    const qsizetype count = sorted.size();
    auto effectiveEnd = [&](qsizetype i) {
        return std::max(sorted[i].endMinute, sorted[i].startMinute + minimumSpanMinutes);
    };
    auto overlaps = [&](qsizetype i, qsizetype k) {
        return sorted[i].startMinute < effectiveEnd(k) && sorted[k].startMinute < effectiveEnd(i);
    };
    auto sideBySide = [&](qsizetype i, qsizetype k) {
        return overlaps(i, k) && std::abs(sorted[i].startMinute - sorted[k].startMinute) < sideBySideWindow;
    };

    // Groups: the connected sets of the side-by-side relation.
    QList<qsizetype> group(count);
    std::iota(group.begin(), group.end(), 0);
    auto root = [&](qsizetype i) {
        while (group[i] != i)
            i = group[i] = group[group[i]];
        return i;
    };
    for (qsizetype i = 0; i < count; ++i) {
        for (qsizetype k = 0; k < i; ++k) {
            if (sideBySide(i, k))
                group[root(i)] = root(k);
        }
    }

    QList<Placed> placed(count);
    for (qsizetype i = 0; i < count; ++i) {
        placed[i].segment = sorted[i];
        int column = 0;
        for (bool conflict = true; conflict;) {
            conflict = false;
            for (qsizetype k = 0; k < i; ++k) {
                if (placed[k].column == column && sideBySide(i, k)) {
                    ++column;
                    conflict = true;
                    break;
                }
            }
        }
        placed[i].column = column;
    }
    QMap<qsizetype, int> columnsOfGroup;
    for (qsizetype i = 0; i < count; ++i)
        columnsOfGroup[root(i)] = std::max(columnsOfGroup.value(root(i)), placed[i].column + 1);
    for (qsizetype i = 0; i < count; ++i)
        placed[i].columnCount = columnsOfGroup.value(root(i));

    for (qsizetype i = 0; i < count; ++i) {
        Placed &block = placed[i];
        block.columnSpan = block.columnCount - block.column;
        for (int column = block.column + 1; column < block.columnCount; ++column) {
            bool blocked = false;
            for (qsizetype k = 0; k < count && !blocked; ++k)
                blocked = k != i && placed[k].column == column && root(k) == root(i) && sideBySide(i, k);
            if (blocked) {
                block.columnSpan = column - block.column;
                break;
            }
        }
    }

    auto extentsOverlap = [&](qsizetype i, qsizetype k) {
        const double leftI = double(placed[i].column) / placed[i].columnCount;
        const double rightI = double(placed[i].column + placed[i].columnSpan) / placed[i].columnCount;
        const double leftK = double(placed[k].column) / placed[k].columnCount;
        const double rightK = double(placed[k].column + placed[k].columnSpan) / placed[k].columnCount;
        return rightI > leftK + 1e-9 && rightK > leftI + 1e-9;
    };
    for (qsizetype i = 0; i < count; ++i) {
        for (qsizetype k = 0; k < i; ++k) {
            if (!overlaps(i, k) || std::abs(sorted[i].startMinute - sorted[k].startMinute) < sideBySideWindow
                || !extentsOverlap(i, k))
                continue;
            placed[i].indent = std::max(placed[i].indent, std::min(placed[k].indent + 1, maximumIndent));
            placed[k].coveredFrom = std::min(placed[k].coveredFrom.value_or(sorted[i].startMinute), sorted[i].startMinute);
        }
    }
    return placed;
}

QList<double> dayWeights(const QList<Date> &days, const std::set<Date> &busy, bool hidesEmptyWeekend,
                         const ArchiveCalendar &calendar)
{
    QList<double> weights;
    weights.reserve(days.size());
    for (const Date &day : days) {
        if (!calendar.isWeekend(day) || busy.contains(day))
            weights.append(1.0);
        else
            weights.append(hidesEmptyWeekend ? 0.0 : emptyWeekendWeight);
    }
    return weights;
}

std::set<Date> busyDays(const QList<ArchiveCalendarEntry> &entries, const QList<Date> &days, Date now,
                        const ArchiveCalendar &calendar)
{
    std::set<Date> busy;
    for (const ArchiveCalendarEntry &entry : entries) {
        const Date end = ArchiveCalendarEntries::visibleEnd(entry.start, entry.isLive, now, entry.recordedLength);
        for (const Segment &segment : segments(entry.id, entry.start, end, days, calendar))
            busy.insert(segment.day);
    }
    return busy;
}

QList<Segment> primarySegments(const QList<Segment> &allSegments)
{
    QList<Segment> kept;
    for (const Segment &segment : allSegments) {
        const auto found = std::find_if(kept.begin(), kept.end(), [&](const Segment &candidate) {
            return candidate.entryID == segment.entryID;
        });
        if (found == kept.end()) {
            kept.append(segment);
        } else if (segment.isFirst != found->isFirst) {
            if (segment.isFirst)
                *found = segment;
        } else if (segment.day < found->day) {
            *found = segment;
        }
    }
    return kept;
}

int initialScrollHour(const QList<Segment> &allSegments, const std::optional<Date> &day,
                      const std::optional<QUuid> &selectedID)
{
    const QList<Segment> primary = primarySegments(allSegments);
    if (selectedID) {
        for (const Segment &segment : primary) {
            if (segment.entryID == *selectedID)
                return scrollHour(segment.startMinute);
        }
    }
    std::optional<int> earliest;
    std::optional<int> earliestFromFloor;
    for (const Segment &segment : primary) {
        if (!segment.isFirst || (day && segment.day != *day))
            continue;
        earliest = std::min(earliest.value_or(segment.startMinute), segment.startMinute);
        if (segment.startMinute >= scrollFloorMinute)
            earliestFromFloor = std::min(earliestFromFloor.value_or(segment.startMinute), segment.startMinute);
    }
    if (earliestFromFloor)
        return scrollHour(*earliestFromFloor);
    if (earliest)
        return scrollHour(*earliest);
    return defaultScrollHour;
}

QList<MonthCell> monthCells(const QList<ArchiveCalendarEntry> &entries, const QList<Date> &days, int limit,
                            const ArchiveCalendar &calendar)
{
    std::map<Date, QList<ArchiveCalendarEntry>> byDay;
    for (const ArchiveCalendarEntry &entry : entries) {
        if (const std::optional<Date> day = calendar.startOfDay(entry.start))
            byDay[*day].append(entry);
    }
    const int lines = std::max(limit, 1);
    QList<MonthCell> cells;
    cells.reserve(days.size());
    for (const Date &day : days) {
        QList<ArchiveCalendarEntry> group;
        if (const auto found = byDay.find(day); found != byDay.end())
            group = found->second;
        std::stable_sort(group.begin(), group.end(), [](const ArchiveCalendarEntry &a, const ArchiveCalendarEntry &b) {
            if (a.start != b.start)
                return a.start < b.start;
            return idLess(a.id, b.id);
        });
        const qsizetype listed = group.size() > lines ? lines - 1 : group.size();
        cells.append(MonthCell{day, group.mid(0, listed), int(group.size() - listed)});
    }
    return cells;
}

std::array<double, 7> monthColumnWeights(const QList<MonthCell> &cells, const ArchiveCalendar &calendar)
{
    std::array<double, 7> weights;
    weights.fill(1.0);
    for (qsizetype column = 0; column < 7 && column < cells.size(); ++column) {
        if (!calendar.isWeekend(cells[column].day))
            continue;
        bool crowded = false;
        for (qsizetype index = column; index < cells.size() && !crowded; index += 7)
            crowded = cells[index].entries.size() + cells[index].overflow >= 2;
        if (!crowded)
            weights[column] = quietWeekendColumnWeight;
    }
    return weights;
}

int fittingLines(double height, double reserved, double lineHeight)
{
    if (!(lineHeight > 0))
        return 1;
    const double lines = (height - reserved) / lineHeight;
    if (!(lines >= 2))
        return 1;
    return int(std::min(std::trunc(lines), double(std::numeric_limits<int>::max())));
}

} // namespace sayloom::ArchiveCalendarLayout
