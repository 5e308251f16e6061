#pragma once

#include "calendar/CalendarEventSnapshot.h"

#include <QByteArray>

#include <optional>

namespace sayloom {

class Meeting;

// Remembers the calendar bytes it decoded last and the event they gave, so that a view decodes a
// meeting's linked event again only when the bytes change (to or from none included). Bytes that
// do not decode are remembered too. For the one view that owns it, on the main thread.
class CalendarSnapshotCache {
public:
    std::optional<CalendarEventSnapshot> snapshot(const Meeting &meeting);
    // How many times bytes were decoded (or found absent) afresh.
    int decodeCount() const { return m_decodes; }

private:
    std::optional<QByteArray> m_data;
    std::optional<CalendarEventSnapshot> m_event;
    int m_decodes = 0;
};

} // namespace sayloom
