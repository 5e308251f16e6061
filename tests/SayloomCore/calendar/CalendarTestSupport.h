#pragma once

#include "TestSupport.h"
#include "calendar/ArchiveCalendar.h"
#include "calendar/ArchiveCalendarEntries.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <QTimeZone>
#include <QUuid>

#include <cctype>
#include <string>

namespace sayloom::testing {

// Every zoned test runs with the process's zone set to the zone under test and the calendar made
// from the system zone, so that a stray use of another zone shows up as a wrong day or minute.
inline const char *const calendarZones[] = {"UTC", "Europe/Moscow", "Europe/Berlin"};

class ZonedCalendarTest : public ::testing::TestWithParam<const char *> {
protected:
    ZonedCalendarTest() : m_zone(QString::fromLatin1(GetParam())) {}

    // A local wall-clock time of the zone under test.
    Date at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const
    {
        return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), calendar.timeZone()));
    }

private:
    LocalTimeZone m_zone;

protected:
    const ArchiveCalendar calendar = ArchiveCalendarClock::calendar(QTimeZone::systemTimeZone(), QLocale(QStringLiteral("ru_RU")));
};

inline std::string zoneTestName(const ::testing::TestParamInfo<const char *> &info)
{
    std::string name = info.param;
    for (char &character : name) {
        if (!std::isalnum(static_cast<unsigned char>(character)))
            character = '_';
    }
    return name;
}

// A calendar of a named zone, with the Russian weekend.
inline ArchiveCalendar calendarOf(const char *zone)
{
    return ArchiveCalendarClock::calendar(QTimeZone(QByteArray(zone)), QLocale(QStringLiteral("ru_RU")));
}

inline Date localTime(const ArchiveCalendar &calendar, int year, int month, int day, int hour = 0, int minute = 0,
                      int second = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), calendar.timeZone()));
}

// Ids whose text order follows `number`.
inline QUuid entryId(int number)
{
    return QUuid::fromString(QStringLiteral("%1-0000-4000-8000-000000000000").arg(number, 8, 16, QChar(u'0')));
}

inline ArchiveCalendarEntry calendarEntry(int number, Date start, double length, const QString &app = QString())
{
    ArchiveCalendarEntry entry;
    entry.id = entryId(number);
    entry.label = QStringLiteral("Встреча %1").arg(number);
    entry.start = start;
    entry.recordedLength = length;
    entry.app = app;
    return entry;
}

} // namespace sayloom::testing
