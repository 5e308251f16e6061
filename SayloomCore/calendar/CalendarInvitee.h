#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom::CalendarPeople {

// One invitee of a meeting's linked calendar event as matched against the people directory.
struct Invitee {
    QString name;                            // the person name made from the display name
    QString calendarName;                    // the display name as the calendar gives it
    std::optional<QString> email;
    std::optional<QUuid> existingSpeakerID;  // the person it was matched to
    std::optional<QString> existingName;     // that person's name
    bool operator==(const Invitee &) const = default;
};

} // namespace sayloom::CalendarPeople
