#pragma once

#include "calendar/ArchiveCalendar.h"
#include "calendar/ArchiveCalendarEntries.h"
#include "calendar/ArchiveCalendarRange.h"
#include "foundation/Date.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

namespace sayloom {

// What the calendar's host hands to the calendar views. The host owns all of it; the views only
// show it and answer through `ArchiveCalendarActions`.
struct ArchiveCalendarInputs {
    ArchiveCalendarMode mode = ArchiveCalendarMode::week;
    ArchiveCalendarRange range;
    QList<ArchiveCalendarEntry> entries;
    bool isArchiveEmpty = false;
    // The entry whose popover is open.
    std::optional<QUuid> selectedEntryID;
    // A day the week grid marks and scrolls to.
    std::optional<Date> highlightedDay;
    ArchiveCalendar calendar = ArchiveCalendarClock::calendar();
};

// How the calendar views answer their host. An action the host leaves empty does nothing.
struct ArchiveCalendarActions {
    // The popover's content for an entry; none when the meeting no longer exists.
    std::function<std::optional<ArchiveCalendarEntryDetail>(const QUuid &)> detail;
    std::function<void(ArchiveCalendarMode)> setMode;
    // −1 or +1: a week back or forward (a month in the month mode).
    std::function<void(int)> shift;
    std::function<void()> today;
    // A day of the month grid, with the entry of the line that was clicked.
    std::function<void(Date, std::optional<QUuid>)> pickDay;
    std::function<void(const QUuid &)> open;
    // The selection's new value (a block clicked, the background clicked, the popover closed).
    std::function<void(std::optional<QUuid>)> select;
};

} // namespace sayloom
