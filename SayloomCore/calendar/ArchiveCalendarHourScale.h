#pragma once

#include "calendar/ArchiveCalendarLayout.h"

#include <QList>
#include <QUuid>

#include <array>
#include <optional>

namespace sayloom {

// The week grid's vertical axis: every hour gets the full height, except that each run of
// consecutive empty hours outside 7:00 … 22:00 is squeezed into one fixed height.
class ArchiveCalendarHourScale {
public:
    // Hours 7 … 21 are never squeezed.
    static constexpr int firstWorkingHour = 7;
    static constexpr int lastWorkingHour = 21;

    ArchiveCalendarHourScale(const QList<ArchiveCalendarLayout::Segment> &segments,
                             const std::optional<QUuid> &liveEntryID, double hourHeight, double compressedHeight);

    double hourHeight() const { return m_hourHeight; }
    const std::array<double, 24> &heights() const { return m_heights; }
    // The top of each hour, and last the total height.
    const std::array<double, 25> &offsets() const { return m_offsets; }
    double totalHeight() const { return m_offsets[24]; }

    // For hours 0 … 23.
    bool isCompressed(int hour) const;
    bool startsCompressedRun(int hour) const;

    // The position of a minute of the day; minutes outside 0 … 1440 are clamped.
    double y(int minute) const;

    bool operator==(const ArchiveCalendarHourScale &) const = default;

private:
    double m_hourHeight = 0;
    std::array<double, 24> m_heights{};
    std::array<double, 25> m_offsets{};
};

} // namespace sayloom
