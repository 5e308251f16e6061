#pragma once

#include "calendar/CalendarEventSnapshot.h"
#include "foundation/Cancellation.h"
#include "foundation/Date.h"
#include "foundation/Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace sayloom {

class Meeting;
class ModelContext;

// A calendar event offered when the calendar widget is not sure which event a meeting belongs to.
struct CalendarCandidate {
    QString eventID;
    QString title;
    Date start;
    Date end;
    bool operator==(const CalendarCandidate &) const = default;
};

// A failure of the calendar widget. Two cases say the meeting cannot be linked at all: it lies
// outside the widget's calendar window, or its event is gone.
class CalwickCalendarError : public Error {
public:
    enum class Kind { outsideCoverage, eventGone, other };
    CalwickCalendarError(Kind kind, QString description) : Error(std::move(description)), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    bool operator==(const CalwickCalendarError &other) const
    {
        return m_kind == other.m_kind && message() == other.message();
    }

private:
    Kind m_kind;
};

// What the calendar widget answered for one meeting.
struct CalendarLinkOutcome {
    struct Linked {
        CalendarEventSnapshot event;
        bool operator==(const Linked &) const = default;
    };
    struct Ask {
        QList<CalendarCandidate> candidates;
        bool operator==(const Ask &) const = default;
    };
    struct Nothing {
        bool operator==(const Nothing &) const = default;
    };
    std::variant<Linked, Ask, Nothing> value;
    bool operator==(const CalendarLinkOutcome &) const = default;
};

// One link attempt as it ended.
struct CalendarLinkRun {
    struct Failed {
        CalwickCalendarError error;
        bool operator==(const Failed &) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled &) const = default;
    };
    std::variant<CalendarLinkOutcome, Failed, Cancelled> value;
};

// The result of a calendar link attempt written into its meeting, and the user's two actions on a
// linked meeting.
namespace CalendarLinking {

// The widget operation awaited and its end mapped to a run: cancelled when the token was cancelled
// meanwhile, a widget error as it is, any other error as a widget error with its text.
QCoro::Task<CalendarLinkRun> runCalendarLinkAttempt(std::function<QCoro::Task<CalendarLinkOutcome>()> operation,
                                                    CancellationToken token);

// "[календарь] text" as a new line of the meeting's recognition log.
void appendCalendarNote(Meeting &meeting, const QString &text);

// Writes the run into the meeting of that id in `context` and saves; a cancelled run writes
// nothing. A failed save is taken back, logged as critical and reported to the store health.
void applyCalendarLinkRun(const CalendarLinkRun &run, const QUuid &meetingID, bool reportEveryFailure,
                          ModelContext &context);

// Removes the linked event (the event's title gives way to the default title) and marks the link
// dismissed. A failed save is taken back and reported; answers whether it was saved.
bool unlinkCalendarEvent(Meeting &meeting);
// Marks the linked event's names as dismissed. A failed save is taken back and reported.
bool dismissCalendarNames(Meeting &meeting);

// "09:00–10:30" in local time; the end's date is added when it falls on another day.
QString timeRangeText(const CalendarEventSnapshot &event);
// The stored form of the event (the form `CalendarEventSnapshot::decode` reads).
QByteArray eventJson(const CalendarEventSnapshot &event);
QByteArray candidatesJson(const QList<CalendarCandidate> &candidates);

} // namespace CalendarLinking

} // namespace sayloom
