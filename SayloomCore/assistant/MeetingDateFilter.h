#pragma once

#include "calendar/ArchiveCalendar.h"
#include "foundation/Date.h"

#include <QString>

#include <optional>

namespace sayloom {

// The period a Russian question names ("за последние 10 дней", "позавчера", "на этой неделе",
// "за прошлый месяц" ...) as a date window with a short label.
namespace MeetingDateFilter {

struct Window {
    Date start;
    Date end;       // never before `start`
    QString label;  // "последние 10 дн.", "вчера", "последняя неделя" ...

    bool operator==(const Window &) const = default;
};

// The first rule that recognises a period in the question, computed in the calendar's days;
// none when no period is named.
std::optional<Window> window(const QString &question, Date now, const ArchiveCalendar &calendar);

} // namespace MeetingDateFilter

} // namespace sayloom
