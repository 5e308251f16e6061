#include "calendar/ArchiveCalendarHourScale.h"

#include <algorithm>

namespace sayloom {

using ArchiveCalendarLayout::minutesPerDay;

ArchiveCalendarHourScale::ArchiveCalendarHourScale(const QList<ArchiveCalendarLayout::Segment> &segments,
                                                   const std::optional<QUuid> &liveEntryID, double hourHeight,
                                                   double compressedHeight)
    : m_hourHeight(hourHeight)
{
    std::array<bool, 24> busy{};
    for (const ArchiveCalendarLayout::Segment &segment : segments) {
        // A live block grows to the end of its day.
        const int lastMinute = liveEntryID && segment.entryID == *liveEntryID
            ? minutesPerDay - 1
            : std::max(segment.endMinute, segment.startMinute + ArchiveCalendarLayout::minimumSpan) - 1;
        const int firstHour = std::clamp(segment.startMinute / 60, 0, 23);
        const int lastHour = std::clamp(std::max(lastMinute, segment.startMinute) / 60, 0, 23);
        for (int hour = firstHour; hour <= lastHour; ++hour)
            busy[hour] = true;
    }

    m_heights.fill(hourHeight);
    auto squeezable = [&](int hour) {
        return (hour < firstWorkingHour || hour > lastWorkingHour) && !busy[hour];
    };
    for (int hour = 0; hour < 24;) {
        if (!squeezable(hour)) {
            ++hour;
            continue;
        }
        int end = hour;
        while (end < 24 && squeezable(end))
            ++end;
        for (int inRun = hour; inRun < end; ++inRun)
            m_heights[inRun] = compressedHeight / (end - hour);
        hour = end;
    }

    m_offsets[0] = 0;
    for (int hour = 0; hour < 24; ++hour)
        m_offsets[hour + 1] = m_offsets[hour] + m_heights[hour];
}

bool ArchiveCalendarHourScale::isCompressed(int hour) const
{
    return m_heights[std::clamp(hour, 0, 23)] < m_hourHeight;
}

bool ArchiveCalendarHourScale::startsCompressedRun(int hour) const
{
    return isCompressed(hour) && (hour <= 0 || !isCompressed(hour - 1));
}

double ArchiveCalendarHourScale::y(int minute) const
{
    const int clamped = std::clamp(minute, 0, minutesPerDay);
    const int hour = std::min(clamped / 60, 23);
    return m_offsets[hour] + m_heights[hour] * (clamped - 60 * hour) / 60.0;
}

} // namespace sayloom
