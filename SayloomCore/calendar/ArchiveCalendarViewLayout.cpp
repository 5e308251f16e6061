#include "calendar/ArchiveCalendarViewLayout.h"

#include "interfacekit/SpeakerPalette.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace Qt::StringLiterals;

namespace sayloom::ArchiveCalendarViewLayout {

using ArchiveCalendarLayout::Segment;

QList<Segment> WeekPlan::segmentsOf(Date day) const
{
    QList<Segment> ofDay;
    for (const Segment &segment : segments) {
        if (segment.day == day)
            ofDay.append(segment);
    }
    return ofDay;
}

WeekPlan weekPlan(const ArchiveCalendarRange &range, const QList<ArchiveCalendarEntry> &entries,
                  const ArchiveCalendar &calendar, bool hidesEmptyWeekend, const std::optional<Date> &highlightedDay,
                  const std::optional<QUuid> &selectedID, Date now)
{
    WeekPlan plan;
    for (const ArchiveCalendarEntry &entry : entries) {
        if (!plan.entriesByID.contains(entry.id))
            plan.entriesByID.insert(entry.id, entry);
        const Date end = ArchiveCalendarEntries::visibleEnd(entry.start, entry.isLive, now, entry.recordedLength);
        plan.segments.append(ArchiveCalendarLayout::segments(entry.id, entry.start, end, range.days, calendar));
        if (entry.isLive && !plan.liveID)
            plan.liveID = entry.id;
    }
    plan.primary = ArchiveCalendarLayout::primarySegments(plan.segments);
    std::set<Date> contentDays;
    for (const Segment &segment : std::as_const(plan.segments))
        contentDays.insert(segment.day);
    if (highlightedDay)
        contentDays.insert(*highlightedDay);
    plan.weights = ArchiveCalendarLayout::dayWeights(range.days, contentDays, hidesEmptyWeekend, calendar);
    plan.scrollHour = ArchiveCalendarLayout::initialScrollHour(plan.segments, highlightedDay, selectedID);
    plan.scale = ArchiveCalendarHourScale(plan.segments, plan.liveID, hourHeight, compressedRunHeight);
    plan.dominantApp = ArchiveCalendarEntries::dominantApp(entries);
    return plan;
}

QList<double> weekColumnWidths(double width, const QList<double> &weights)
{
    const double room = std::max(width - hourColumnWidth, 0.0);
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    const double divisor = std::max(sum, 1.0);
    QList<double> widths;
    widths.reserve(weights.size());
    for (double weight : weights)
        widths.append(room * weight / divisor);
    return widths;
}

double BlockFrame::contentHeight() const
{
    return std::max(visibleHeight, minimumContentHeight);
}

BlockFrame blockFrame(const ArchiveCalendarLayout::Placed &placed, double columnWidth,
                      const ArchiveCalendarHourScale &scale)
{
    const double columnCount = std::max(placed.columnCount, 1);
    const double colW = (columnWidth - columnMargin) / columnCount;
    const double spanW = colW * std::max(placed.columnSpan, 1);
    const double inset = std::min(spanW / 3, placed.indent * cascadeInset);
    BlockFrame frame;
    frame.width = std::max(spanW - blockGap - inset, minimumBlockWidth);
    frame.x = colW * placed.column + blockOffset + inset;
    const double y0 = scale.y(placed.segment.startMinute);
    const double y1 = scale.y(placed.segment.endMinute);
    frame.y = y0;
    frame.frameHeight = std::max(y1 - y0, minimumFrameHeight);
    frame.visibleHeight = placed.coveredFrom ? std::min(scale.y(*placed.coveredFrom) - y0, frame.frameHeight)
                                             : frame.frameHeight;
    return frame;
}

bool isCompact(double contentHeight)
{
    return contentHeight < compactBelowHeight;
}

int labelLines(double contentHeight)
{
    const double lines = std::floor((contentHeight - 4 - 14) / 14);
    return int(std::clamp(lines, 1.0, 3.0));
}

bool hasRoomForLabel(double width)
{
    return width >= widthForLabelAndApp;
}

bool showsApp(const ArchiveCalendarEntry &entry, const std::optional<QString> &dominantApp)
{
    return !entry.app.isEmpty() && (!dominantApp || entry.app != *dominantApp);
}

std::optional<QString> flagSymbol(const ArchiveCalendarEntry &entry)
{
    using Flags = ArchiveCalendarEntry::Flags;
    if (entry.isLive)
        return u"record.circle"_s;
    if (entry.flags.contains(Flags::interrupted))
        return u"exclamationmark.triangle"_s;
    if (entry.flags.contains(Flags::imported))
        return u"square.and.arrow.down"_s;
    if (entry.flags.contains(Flags::processing))
        return u"hourglass"_s;
    if (entry.flags.contains(Flags::unprocessed))
        return u"exclamationmark.circle"_s;
    return std::nullopt;
}

EntryColor entryColor(const ArchiveCalendarEntry &entry)
{
    if (entry.isLive)
        return {EntryColor::Kind::live, 0};
    if (entry.colorIndex && *entry.colorIndex >= 0 && *entry.colorIndex < SpeakerPalette::count)
        return {EntryColor::Kind::palette, *entry.colorIndex};
    return {EntryColor::Kind::brandTeal, 0};
}

bool timeInEntryColor(const ArchiveCalendarEntry &entry)
{
    return !entry.colorIndex || entry.isLive;
}

double liveBlockHeight(const Segment &segment, Date now, const ArchiveCalendar &calendar,
                       const ArchiveCalendarHourScale &scale, double minimumHeight)
{
    const int minute = calendar.isSameDay(now, segment.day) ? ArchiveCalendarLayout::minuteOfDay(now, calendar)
                                                            : ArchiveCalendarLayout::minutesPerDay;
    return std::max(minimumHeight, scale.y(std::max(minute, segment.startMinute)) - scale.y(segment.startMinute));
}

std::optional<double> nowLineTop(Date day, Date now, const ArchiveCalendar &calendar,
                                 const ArchiveCalendarHourScale &scale)
{
    if (!calendar.isSameDay(now, day))
        return std::nullopt;
    return scale.y(ArchiveCalendarLayout::minuteOfDay(now, calendar)) - 3;
}

int monthEntryLimit(double height)
{
    const double cellHeight = std::max(height - 26 - 1, 0.0) / 6;
    return ArchiveCalendarLayout::fittingLines(cellHeight, 10 + 26, 17);
}

std::array<double, 7> monthColumnWidths(double width, const std::array<double, 7> &weights)
{
    const double divisor = std::max(std::accumulate(weights.begin(), weights.end(), 0.0), 1.0);
    std::array<double, 7> widths{};
    for (size_t column = 0; column < widths.size(); ++column)
        widths[column] = std::max(width, 0.0) * weights[column] / divisor;
    return widths;
}

QString peopleText(const ArchiveCalendarEntryDetail &detail)
{
    QStringList parts = detail.people;
    if (detail.morePeople >= 1)
        parts.append(u"ещё "_s + QString::number(detail.morePeople));
    if (detail.unnamedCount > 0)
        parts.append(u"+"_s + QString::number(detail.unnamedCount) + u" без имени"_s);
    return parts.join(u", "_s);
}

} // namespace sayloom::ArchiveCalendarViewLayout
