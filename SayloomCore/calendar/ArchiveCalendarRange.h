#pragma once

#include "calendar/ArchiveCalendar.h"
#include "foundation/Date.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

// How the archive calendar shows its period. The two week modes give the same range; the week grid
// hides empty weekend days in `workWeek` and narrows them in `week`.
enum class ArchiveCalendarMode { workWeek, week, month };

namespace ArchiveCalendarModes {
// "workWeek", "week", "month".
QString rawValue(ArchiveCalendarMode mode);
// The mode whose raw value equals `text` exactly; none otherwise.
std::optional<ArchiveCalendarMode> fromRawValue(QStringView text);
// The three modes in the order above.
QList<ArchiveCalendarMode> allCases();

// The mode kept in the settings as its raw text: an absent or unknown text reads as `week`.
ArchiveCalendarMode storedMode(const std::optional<QString> &storedRaw);
// The mode shown, without being stored, when the calendar is opened on one day: the stored week
// mode when the stored mode is `workWeek` or `week`, else `week`.
ArchiveCalendarMode modeForOpeningDay(const std::optional<QString> &storedRaw);
} // namespace ArchiveCalendarModes

// A span of time from `start` up to, not including, `end`.
struct DateInterval {
    Date start;
    Date end;

    bool operator==(const DateInterval &) const = default;
};

// The period the calendar shows for a mode: the normalised anchor (00:00 of the week's Monday or of
// the month's first day), the shown days (7, or 42 from the Monday on or before the first of the
// month) and the interval those days cover.
struct ArchiveCalendarRange {
    ArchiveCalendarMode mode = ArchiveCalendarMode::week;
    Date anchor;
    DateInterval interval;
    QList<Date> days;

    ArchiveCalendarRange() = default;
    // The range of `mode` that holds the instant `anchor`.
    ArchiveCalendarRange(ArchiveCalendarMode mode, Date anchor, const ArchiveCalendar &calendar);

    // The range moved by `steps` weeks (week modes) or months (`month`).
    ArchiveCalendarRange shifted(int steps, const ArchiveCalendar &calendar) const;
    // Whether `day` belongs to the period proper: always in the week modes; in `month`, only the
    // days of the anchor's month.
    bool isInFocus(Date day, const ArchiveCalendar &calendar) const;

    // `start` plus 0, 1, … count − 1 calendar days; steps the calendar cannot compute are left out.
    static QList<Date> daySequence(Date start, int count, const ArchiveCalendar &calendar);

    bool operator==(const ArchiveCalendarRange &) const = default;
};

size_t qHash(const ArchiveCalendarRange &range, size_t seed = 0);

} // namespace sayloom
