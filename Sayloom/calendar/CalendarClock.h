#pragma once

#include "foundation/Date.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace sayloom {

// The clock of the calendar views: the current time, and a tick every 60 seconds on which live
// blocks grow and the current-time line moves. The time source can be replaced (a test's own
// clock); a tick can also be given by hand, as the timer gives it.
class CalendarClock : public QObject {
    Q_OBJECT
public:
    static constexpr int periodMilliseconds = 60'000;

    explicit CalendarClock(QObject *parent = nullptr);
    CalendarClock(std::function<Date()> source, QObject *parent = nullptr);

    Date now() const;
    void setSource(std::function<Date()> source);
    // Announces the current time to the views, as the 60-second timer does.
    void tick();

Q_SIGNALS:
    void ticked();

private:
    std::function<Date()> m_source;
    QTimer m_timer;
};

// The system's clock, shared by the calendar views that are given no clock of their own.
CalendarClock *systemCalendarClock();

} // namespace sayloom
