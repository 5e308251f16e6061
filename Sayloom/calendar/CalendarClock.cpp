#include "calendar/CalendarClock.h"

#include <QCoreApplication>

namespace sayloom {

CalendarClock::CalendarClock(QObject *parent) : CalendarClock([] { return Date::now(); }, parent)
{
}

CalendarClock::CalendarClock(std::function<Date()> source, QObject *parent)
    : QObject(parent), m_source(std::move(source))
{
    m_timer.setInterval(periodMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &CalendarClock::tick);
    m_timer.start();
}

Date CalendarClock::now() const
{
    return m_source ? m_source() : Date::now();
}

void CalendarClock::setSource(std::function<Date()> source)
{
    m_source = std::move(source);
}

void CalendarClock::tick()
{
    Q_EMIT ticked();
}

CalendarClock *systemCalendarClock()
{
    static CalendarClock *clock = new CalendarClock(QCoreApplication::instance());
    return clock;
}

} // namespace sayloom
