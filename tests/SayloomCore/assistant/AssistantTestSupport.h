#pragma once

#include "ArchiveFixture.h"
#include "TestSupport.h"
#include "calendar/ArchiveCalendar.h"
#include "foundation/Date.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace sayloom::testing {

// A wall-clock time in the zone.
inline Date wallClock(const char *zone, int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return Date::fromDateTime(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone(QByteArray(zone))));
}

// The calendar of a named zone, weeks from Monday.
inline ArchiveCalendar calendarIn(const char *zone)
{
    return ArchiveCalendarClock::calendar(QTimeZone(QByteArray(zone)), QLocale(QStringLiteral("ru_RU")));
}

// The text of a golden file under tests/data/assistant/; on a mismatch the test writes what it got
// beside the build tree's test binary as "<name>.actual" for a look.
inline void expectGolden(const QString &name, const QString &actual)
{
    QFile file(testDataPath(QStringLiteral("assistant/") + name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QString expected = QString::fromUtf8(file.readAll());
    EXPECT_EQ(actual, expected) << name.toStdString();
    if (actual != expected) {
        QFile out(name + QStringLiteral(".actual"));
        if (out.open(QIODevice::WriteOnly))
            out.write(actual.toUtf8());
    }
}

} // namespace sayloom::testing
