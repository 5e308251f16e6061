#pragma once

#include "calendar/ArchiveCalendar.h"
#include "foundation/Date.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

// The day page's model: one day's meetings as slots on an hour timeline, the people met with the
// time shared with each, the day's meeting time and the hours the timeline covers. Built in one
// step from inputs the caller takes from the store.
struct DayOverview {
    struct Participant {
        QUuid id;
        QString name;
        QString initials;
        qint64 colorIndex = 0;
        bool isNamed = false;
        bool isLocalUser = false;
        bool operator==(const Participant &) const = default;
    };

    struct MeetingInput {
        QUuid id;
        QString title;
        Date start;
        double duration = 0;
        bool isRecording = false;
        bool isPending = false;
        QList<Participant> participants;
        bool operator==(const MeetingInput &) const = default;
    };

    struct Slot {
        QUuid id;
        QString title;
        Date start;
        double duration = 0;   // never negative
        bool isRecording = false;
        bool isPending = false;
        bool operator==(const Slot &) const = default;
    };

    struct Person {
        QUuid id;
        QString name;
        QString initials;
        qint64 colorIndex = 0;
        double sharedTime = 0;
        qint64 meetingCount = 0;
        QString shortName() const { return DayOverview::shortName(name); }
        bool operator==(const Person &) const = default;
    };

    // A closed range of whole hours, 0 … 24.
    struct Hours {
        int lower = 9;
        int upper = 21;
        bool operator==(const Hours &) const = default;
    };

    static constexpr Hours defaultHours{9, 21};

    Date day;                 // the day's start
    QList<Slot> slots;        // earliest first
    QList<Person> people;     // most shared time first
    double totalDuration = 0;
    Hours hours = defaultHours;

    DayOverview() = default;
    DayOverview(Date day, QList<Slot> slots, QList<Person> people, double totalDuration, Hours hours);
    // The overview of the day that holds `anyMomentOfDay`, from meetings of any days.
    DayOverview(Date anyMomentOfDay, const QList<MeetingInput> &meetings, const ArchiveCalendar &calendar);

    bool operator==(const DayOverview &) const = default;

    // 9 to 21, widened to whole hours around earlier or later meetings, within 0 to 24.
    static Hours hoursRange(const QList<MeetingInput> &meetings, Date dayStart);
    // Fractions of the timeline, each held between 0 and 1.
    double position(Date date) const;
    double width(double seconds) const;

    // "Сегодня, 17 декабря", "Вторник, 15 декабря", "Среда, 17 декабря 2025".
    static QString title(Date day, Date now, const ArchiveCalendar &calendar);
    // "сегодня", "вчера" or none.
    static std::optional<QString> relativeDayName(Date date, Date now, const ArchiveCalendar &calendar);
    // "Анна Петрова" → "Анна П."; one word, or a second word not starting with a letter, unchanged.
    static QString shortName(const QString &name);
    static std::optional<Date> dayStart(const std::optional<Date> &date, const ArchiveCalendar &calendar);
};

} // namespace sayloom
