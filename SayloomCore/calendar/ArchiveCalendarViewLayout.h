#pragma once

#include "calendar/ArchiveCalendar.h"
#include "calendar/ArchiveCalendarEntries.h"
#include "calendar/ArchiveCalendarHourScale.h"
#include "calendar/ArchiveCalendarLayout.h"
#include "calendar/ArchiveCalendarRange.h"
#include "foundation/Date.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <set>

namespace sayloom {

// The arithmetic of the calendar's widgets: what the week grid derives from its inputs, where a
// block of a day column stands and how it lays out its content, the month grid's sizes and the
// popover's people line. The widgets only paint what these functions give.
namespace ArchiveCalendarViewLayout {

// Week grid.
inline constexpr double hourHeight = 60;
inline constexpr double compressedRunHeight = 16;
inline constexpr double hourColumnWidth = 46;

// Blocks of a day column.
inline constexpr double columnMargin = 4;
inline constexpr double blockOffset = 2;
inline constexpr double blockGap = 2;
inline constexpr double cascadeInset = 10;
inline constexpr double minimumBlockWidth = 4;
inline constexpr double minimumFrameHeight = 20;
inline constexpr double minimumContentHeight = 14;
inline constexpr double minimumLiveHeight = 20;
inline constexpr double compactBelowHeight = 34;
inline constexpr double widthForLabelAndApp = 70;

// Everything the week grid shows, derived from its inputs at the moment `now`.
struct WeekPlan {
    QHash<QUuid, ArchiveCalendarEntry> entriesByID;  // the first of equal ids wins
    QList<ArchiveCalendarLayout::Segment> segments;  // in entry order
    QList<ArchiveCalendarLayout::Segment> primary;   // one per entry
    QList<double> weights;                           // one per day of the range
    int scrollHour = ArchiveCalendarLayout::defaultScrollHour;
    std::optional<QUuid> liveID;                     // the first live entry
    ArchiveCalendarHourScale scale{{}, std::nullopt, hourHeight, compressedRunHeight};
    std::optional<QString> dominantApp;

    bool isPrimary(const ArchiveCalendarLayout::Segment &segment) const { return primary.contains(segment); }
    // The segments of one shown day, in segment order.
    QList<ArchiveCalendarLayout::Segment> segmentsOf(Date day) const;
    bool hasLiveEntry() const { return liveID.has_value(); }
};

WeekPlan weekPlan(const ArchiveCalendarRange &range, const QList<ArchiveCalendarEntry> &entries,
                  const ArchiveCalendar &calendar, bool hidesEmptyWeekend, const std::optional<Date> &highlightedDay,
                  const std::optional<QUuid> &selectedID, Date now);

// The width of each day: max(width − 46, 0) × weight / max(Σ weights, 1). Hidden days get 0.
QList<double> weekColumnWidths(double width, const QList<double> &weights);

// Where a placed piece stands in its day column, in points from the column's top-left corner.
struct BlockFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double frameHeight = 0;    // at least 20
    double visibleHeight = 0;  // the part no cascading block covers
    // The height the content is laid out for: the visible part, at least 14.
    double contentHeight() const;

    bool operator==(const BlockFrame &) const = default;
};

BlockFrame blockFrame(const ArchiveCalendarLayout::Placed &placed, double columnWidth,
                      const ArchiveCalendarHourScale &scale);

// The block's content in one row (icon, time, label) below a content height of 34.
bool isCompact(double contentHeight);
// Lines of the label in the tall layout: ⌊(height − 18) / 14⌋ within 1 … 3.
int labelLines(double contentHeight);
// The label fits beside the time in the compact row, and the app in the tall one.
bool hasRoomForLabel(double width);
// The app is shown when there is one and it is not the grid's dominant app.
bool showsApp(const ArchiveCalendarEntry &entry, const std::optional<QString> &dominantApp);
// The block's status symbol: live, interrupted, imported, processing, unprocessed, in that order.
std::optional<QString> flagSymbol(const ArchiveCalendarEntry &entry);

// An entry's colour: red while live, else its project's palette colour, else the brand teal.
struct EntryColor {
    enum class Kind { live, palette, brandTeal };
    Kind kind = Kind::brandTeal;
    int paletteIndex = 0;
    bool operator==(const EntryColor &) const = default;
};
EntryColor entryColor(const ArchiveCalendarEntry &entry);
// The start time is written in the entry colour when the entry has no project colour or is live,
// else in the secondary colour.
bool timeInEntryColor(const ArchiveCalendarEntry &entry);

// The height of the live piece at `now`: from its start to the current minute when `now` lies on
// the piece's day, else to the end of that day; at least `minimumHeight`.
double liveBlockHeight(const ArchiveCalendarLayout::Segment &segment, Date now, const ArchiveCalendar &calendar,
                       const ArchiveCalendarHourScale &scale, double minimumHeight = minimumLiveHeight);

// The top of the current-time line (the dot's centre on the current minute) in the column of
// `day`; none when `now` lies on another day.
std::optional<double> nowLineTop(Date day, Date now, const ArchiveCalendar &calendar,
                                 const ArchiveCalendarHourScale &scale);

// Month grid: lines of 17 points that fit a cell of a grid `height` tall (a 26-point header, a
// divider, six rows, 10 points of padding and a 26-point day line per cell); at least 1.
int monthEntryLimit(double height);
// Seven column widths from the engine's weights: width × weight / max(Σ weights, 1).
std::array<double, 7> monthColumnWidths(double width, const std::array<double, 7> &weights);

// The popover's people line: the names, "ещё N", "+N без имени", joined by ", ".
QString peopleText(const ArchiveCalendarEntryDetail &detail);

} // namespace ArchiveCalendarViewLayout

} // namespace sayloom
