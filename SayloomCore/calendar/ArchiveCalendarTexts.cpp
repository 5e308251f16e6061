#include "calendar/ArchiveCalendarTexts.h"

#include "foundation/UnicodeText.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <QMutex>
#include <QMutexLocker>

#include <array>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const UChar *utf16(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

// One ICU formatter per pattern, made on first use and shared; a formatter is not safe to use from
// two threads at once, and its zone changes with every caller, so each use holds the lock.
class SharedFormatters {
public:
    static SharedFormatters &instance()
    {
        static SharedFormatters formatters;
        return formatters;
    }

    QString format(CalendarDatePattern pattern, Date date, const QTimeZone &zone)
    {
        const double milliseconds = date.secondsSince1970() * 1000.0;
        if (!std::isfinite(milliseconds))
            return QString();
        QMutexLocker locker(&m_mutex);
        UDateFormat *formatter = m_formatters[size_t(pattern)];
        if (!formatter || !setZone(formatter, zone, date))
            return QString();
        UErrorCode status = U_ZERO_ERROR;
        std::array<UChar, 128> buffer{};
        const int32_t length = udat_format(formatter, milliseconds, buffer.data(), int32_t(buffer.size()), nullptr, &status);
        if (U_FAILURE(status) || length > int32_t(buffer.size()))
            return QString();
        return QString(reinterpret_cast<const QChar *>(buffer.data()), length);
    }

private:
    SharedFormatters()
    {
        static const std::array<QString, 6> patterns = {u"HH:mm"_s,    u"EE"_s,       u"d MMM"_s,
                                                        u"d MMM yy"_s, u"LLLL yyy"_s, u"EE, d MMM"_s};
        for (size_t index = 0; index < patterns.size(); ++index) {
            UErrorCode status = U_ZERO_ERROR;
            m_formatters[index] = udat_open(UDAT_PATTERN, UDAT_PATTERN, "ru_RU", nullptr, 0, utf16(patterns[index]),
                                            int32_t(patterns[index].size()), &status);
            if (U_FAILURE(status)) {
                udat_close(m_formatters[index]);
                m_formatters[index] = nullptr;
            }
        }
    }

    ~SharedFormatters()
    {
        for (UDateFormat *formatter : m_formatters) {
            if (formatter)
                udat_close(formatter);
        }
    }

    // The formatter gets the offset that the calendar's zone has at that moment, so that the
    // written day and time are the ones the calendar computes with (the formatting library's own
    // zone data may be older than the system's).
    static bool setZone(UDateFormat *formatter, const QTimeZone &zone, Date date)
    {
        const QDateTime moment = date.toDateTime();
        if (!moment.isValid())
            return false;
        const int offset = zone.offsetFromUtc(moment);
        const int magnitude = std::abs(offset);
        QString identifier = u"GMT%1%2:%3"_s.arg(QChar(offset < 0 ? u'-' : u'+'))
                                 .arg(magnitude / 3600, 2, 10, QChar(u'0'))
                                 .arg(magnitude / 60 % 60, 2, 10, QChar(u'0'));
        if (magnitude % 60 != 0)
            identifier += u":%1"_s.arg(magnitude % 60, 2, 10, QChar(u'0'));
        UErrorCode status = U_ZERO_ERROR;
        UCalendar *calendar = ucal_open(utf16(identifier), int32_t(identifier.size()), "ru_RU", UCAL_GREGORIAN, &status);
        if (U_FAILURE(status)) {
            ucal_close(calendar);
            return false;
        }
        udat_setCalendar(formatter, calendar);
        ucal_close(calendar);
        return true;
    }

    QMutex m_mutex;
    std::array<UDateFormat *, 6> m_formatters{};
};

// Whole minutes of a length, truncated, in 64 bits and clamped instead of overflowing.
qint64 wholeMinutes(double seconds)
{
    const double minutes = std::trunc(seconds / 60.0);
    if (!(minutes > 0))
        return 0;
    if (minutes >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(minutes);
}

} // namespace

QString calendarDateText(CalendarDatePattern pattern, Date date, const ArchiveCalendar &calendar)
{
    return SharedFormatters::instance().format(pattern, date, calendar.timeZone()).remove(u'.');
}

QString capitalizedText(const QString &text)
{
    const QString first = leadingGraphemes(text, 1);
    return first.toUpper() + text.mid(first.size());
}

QString calendarDayHeaderText(Date date, const ArchiveCalendar &calendar)
{
    return capitalizedText(calendarDateText(CalendarDatePattern::weekday, date, calendar)) + u' '
        + QString::number(calendar.dayOfMonth(date));
}

QString calendarRangeTitle(const ArchiveCalendarRange &range, const std::optional<Date> &lastDay,
                           const ArchiveCalendar &calendar)
{
    if (range.mode == ArchiveCalendarMode::month)
        return capitalizedText(calendarDateText(CalendarDatePattern::monthYear, range.anchor, calendar));
    if (range.days.isEmpty())
        return QString();
    const Date first = range.days.first();
    const Date last = lastDay.value_or(range.days.last());
    const QString lastText = calendarDateText(CalendarDatePattern::dayMonthYear, last, calendar);
    if (calendar.isSameMonth(first, last))
        return QString::number(calendar.dayOfMonth(first)) + u'–' + lastText;
    const std::optional<QDate> firstDay = calendar.dayOf(first);
    const std::optional<QDate> lastDate = calendar.dayOf(last);
    if (firstDay && lastDate && firstDay->year() == lastDate->year())
        return calendarDateText(CalendarDatePattern::dayMonth, first, calendar) + u" – "_s + lastText;
    return calendarDateText(CalendarDatePattern::dayMonthYear, first, calendar) + u" – "_s + lastText;
}

QString calendarEntryWhenText(Date start, bool isLive, const ArchiveCalendar &calendar, double recordedLength)
{
    QString status;
    if (isLive)
        status = u"идёт запись"_s;
    else if (!std::isfinite(recordedLength) || recordedLength < 60)
        status = u"без длительности"_s;
    else
        status = recordedLengthText(recordedLength) + u" записи"_s;
    return capitalizedText(calendarDateText(CalendarDatePattern::weekdayDayMonth, start, calendar)) + u" · "_s
        + calendarDateText(CalendarDatePattern::time, start, calendar) + u" · "_s + status;
}

QString recordedLengthText(double seconds)
{
    const qint64 minutes = wholeMinutes(seconds);
    if (minutes < 60)
        return QString::number(minutes) + u" мин"_s;
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QString::number(hours) + u" ч"_s;
    return QString::number(hours) + u" ч "_s + QString::number(rest) + u" мин"_s;
}

} // namespace sayloom
