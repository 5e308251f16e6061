#include "CalendarTestSupport.h"
#include "calendar/ArchiveCalendarHourScale.h"
#include "calendar/ArchiveCalendarLayout.h"
#include "calendar/ArchiveCalendarRange.h"

#include <QFile>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

// The week of 19 … 25 October 2026 in Berlin, whose Sunday has 25 hours (03:00 summer time
// becomes 02:00 winter time), laid out as the week grid lays it out, written as a table.
QStringList layoutTable()
{
    const ArchiveCalendar berlin = calendarOf("Europe/Berlin");
    auto at = [&](int day, int hour, int minute) { return localTime(berlin, 2026, 10, day, hour, minute); };
    const Date now = at(23, 22, 0);
    const Date summerTwoForty = Date::fromDateTime(QDateTime(QDate(2026, 10, 25), QTime(0, 40), Qt::UTC));

    const QList<ArchiveCalendarEntry> entries = {
        calendarEntry(1, at(19, 9, 0), 3600),
        calendarEntry(2, at(19, 9, 10), 2700),
        calendarEntry(3, at(19, 9, 40), 1800),
        calendarEntry(4, at(21, 5, 30), 3600),
        calendarEntry(5, at(25, 0, 20), 7200),     // 00:20 to 02:20 summer time
        calendarEntry(6, at(25, 1, 30), 3 * 3600), // 01:30 summer time to 03:30 winter time
        calendarEntry(7, summerTwoForty, 1800),    // 02:40 summer time to 02:10 winter time
        calendarEntry(8, at(23, 18, 0), 7200),
    };

    const ArchiveCalendarRange range(ArchiveCalendarMode::week, now, berlin);
    QStringList table;
    auto dayText = [&](Date day) { return berlin.local(day).toString(u"yyyy-MM-dd HH:mm"_s); };
    for (const Date &day : range.days)
        table.append(u"day %1 hours %2"_s.arg(dayText(day)).arg(berlin.addingDays(day, 1)->secondsSince(day) / 3600));

    QList<ArchiveCalendarLayout::Segment> segments;
    for (const ArchiveCalendarEntry &entry : entries) {
        const Date end = ArchiveCalendarEntries::visibleEnd(entry.start, entry.isLive, now, entry.recordedLength);
        segments += ArchiveCalendarLayout::segments(entry.id, entry.start, end, range.days, berlin);
    }
    for (const ArchiveCalendarLayout::Segment &segment : segments) {
        table.append(u"segment %1 %2 %3-%4%5"_s.arg(segment.entryID.toString(QUuid::WithoutBraces).left(8))
                         .arg(dayText(segment.day).left(10))
                         .arg(segment.startMinute)
                         .arg(segment.endMinute)
                         .arg(segment.isFirst ? u" first"_s : QString()));
    }
    for (const Date &day : range.days) {
        QList<ArchiveCalendarLayout::Segment> ofDay;
        for (const ArchiveCalendarLayout::Segment &segment : segments) {
            if (segment.day == day)
                ofDay.append(segment);
        }
        for (const ArchiveCalendarLayout::Placed &block : ArchiveCalendarLayout::place(ofDay)) {
            table.append(u"placed %1 %2 column %3/%4 span %5 indent %6 covered %7"_s
                             .arg(dayText(day).left(10))
                             .arg(block.segment.entryID.toString(QUuid::WithoutBraces).left(8))
                             .arg(block.column)
                             .arg(block.columnCount)
                             .arg(block.columnSpan)
                             .arg(block.indent)
                             .arg(block.coveredFrom ? QString::number(*block.coveredFrom) : u"-"_s));
        }
    }
    const std::set<Date> busy = ArchiveCalendarLayout::busyDays(entries, range.days, now, berlin);
    for (bool hides : {true, false}) {
        QStringList weights;
        for (double weight : ArchiveCalendarLayout::dayWeights(range.days, busy, hides, berlin))
            weights.append(QString::number(weight));
        table.append((hides ? u"weights workWeek "_s : u"weights week "_s) + weights.join(u' '));
    }
    table.append(u"scroll %1"_s.arg(ArchiveCalendarLayout::initialScrollHour(segments, std::nullopt, std::nullopt)));

    const ArchiveCalendarHourScale scale(segments, std::nullopt, 60, 16);
    QStringList offsets;
    for (double offset : scale.offsets())
        offsets.append(QString::number(offset, 'f', 4));
    table.append(u"offsets "_s + offsets.join(u' '));
    return table;
}

} // namespace

TEST(ArchiveCalendarDaylightSavingWeek, MatchesTheCheckedInTable)
{
    QFile file(testDataPath(u"calendar/berlin-autumn-week.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList expected;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (!line.isEmpty() && !line.startsWith(u'#'))
            expected.append(line);
    }
    // The same table whatever the process's own zone is.
    for (const char *zone : {"Europe/Moscow", "Europe/Berlin", "UTC"}) {
        LocalTimeZone local(QString::fromLatin1(zone));
        const QStringList actual = layoutTable();
        EXPECT_EQ(actual, expected) << zone << "\n" << actual.join(u'\n').toStdString();
    }
}
