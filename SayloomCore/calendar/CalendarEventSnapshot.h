#pragma once

#include "foundation/Date.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

class Meeting;

// One invited person of a linked calendar event.
struct CalendarAttendee {
    QString name;                   // the e-mail address when the calendar gave no name
    std::optional<QString> email;
    QString kind;                   // "required" when the calendar gave none
    std::optional<QString> response; // "declined", "accepted", "organizer", "tentative" ...
    bool isYou = false;

    bool operator==(const CalendarAttendee &) const = default;
};

// The calendar event a meeting is linked to, as stored in `Meeting::calendarEventData`: one JSON
// object with sorted keys, dates as seconds since 2001-01-01 00:00 UTC.
struct CalendarEventSnapshot {
    QString eventID;
    QString title;
    Date start;
    Date end;
    std::optional<QString> organizer;
    bool userIsOrganizer = false;
    std::optional<QString> location;
    std::optional<QString> platform;
    std::optional<QString> icalUID;
    std::optional<QString> seriesID;
    bool isRecurring = false;
    QList<CalendarAttendee> attendees;
    std::optional<QString> agenda;
    bool agendaTruncated = false;
    Date linkedAt;
    bool linkedByUser = false;
    bool namesDismissed = false;

    bool operator==(const CalendarEventSnapshot &) const = default;

    // The stored form read back: none when a required key is missing or of the wrong JSON type
    // (one unreadable attendee makes the whole event unreadable); optional keys may be missing or
    // null; other keys are ignored.
    static std::optional<CalendarEventSnapshot> decode(const QByteArray &json);
    // The event of a meeting: none without stored bytes or when they do not read.
    static std::optional<CalendarEventSnapshot> ofMeeting(const Meeting &meeting);

    // The people invited besides the user: the organiser first (unless it is the user), then the
    // attendees who are not the user and did not decline; trimmed, empty names and repeats that
    // differ only in letter case left out (the first form wins).
    QStringList inviteeNames() const;
};

} // namespace sayloom
