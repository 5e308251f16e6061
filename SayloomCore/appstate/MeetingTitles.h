#pragma once

#include "foundation/Date.h"

#include <QString>
#include <QTimeZone>

namespace sayloom {

namespace MeetingTitles {

// "Встреча " and the start in the pattern "d MMM, HH:mm" of the locale "ru_RU", in the time zone
// in force at the call (a change of the system's zone counts at once).
QString defaultMeetingTitle(Date start);
// The same in the given zone.
QString defaultMeetingTitle(Date start, const QTimeZone &zone);
// Whether `title` is the default title of `start` in any UTC offset, so that meetings titled in
// another zone still count as untitled after the zone changed.
bool isDefaultMeetingTitle(const QString &title, Date start);

} // namespace MeetingTitles

} // namespace sayloom
