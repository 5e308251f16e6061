#include "meetingheader/CalendarSnapshotCache.h"

#include "records/Meeting.h"

namespace sayloom {

std::optional<CalendarEventSnapshot> CalendarSnapshotCache::snapshot(const Meeting &meeting)
{
    const std::optional<QByteArray> data = meeting.calendarEventData();
    if (data == m_data)
        return m_event;
    m_data = data;
    m_event = data ? CalendarEventSnapshot::decode(*data) : std::nullopt;
    ++m_decodes;
    return m_event;
}

} // namespace sayloom
