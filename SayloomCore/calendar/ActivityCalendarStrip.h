#pragma once

#include "assistant/ActivityCalendar.h"
#include "foundation/Date.h"

#include <QString>
#include <QTimeZone>

#include <optional>

namespace sayloom {

// The texts and tints of the 30-day activity strip under the day page. Dates are written in
// Russian in the given zone (the system's by default).
namespace ActivityCalendarStrip {

inline constexpr double cellHeight = 22;
inline constexpr double labelColumnWidth = 52;
inline constexpr double spacing = 3;

// "12 встреч · 9 ч 40 м · пик — 3 декабря, 2 ч 5 м"; the duration and the peak only from a minute on.
QString summaryText(const ActivityCalendar &calendar, const QTimeZone &zone = QTimeZone::systemTimeZone());
// "Ср, 3 декабря — 2 встречи, 1 ч 5 м", or "… — без встреч".
QString tooltipText(const ActivityCalendar::Day &day, const QTimeZone &zone = QTimeZone::systemTimeZone());
// The first present day of the row as "1 дек"; empty for a row without days.
QString weekLabel(const QList<std::optional<ActivityCalendar::Day>> &row,
                  const QTimeZone &zone = QTimeZone::systemTimeZone());

// The opacity of a cell's fill: 0.06 of the secondary colour for level 0, else 0.3, 0.5, 0.75 or 1
// of the brand teal (levels above 4 as 4), raised by 0.15 while hovered up to 1. Level 0 does not
// change on hover.
double fillOpacity(int level, bool hovered);
// Level 0 is drawn in the secondary colour, every other level in the brand teal.
bool usesAccent(int level);
// Only days with meetings can be picked.
bool isPickable(const ActivityCalendar::Day &day);

} // namespace ActivityCalendarStrip

} // namespace sayloom
