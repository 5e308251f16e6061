#include "foundation/IcuDateText.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const UChar *utf16(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

UDateFormatStyle icuStyle(IcuDateStyle style)
{
    switch (style) {
    case IcuDateStyle::none:
        return UDAT_NONE;
    case IcuDateStyle::shortStyle:
        return UDAT_SHORT;
    case IcuDateStyle::medium:
        return UDAT_MEDIUM;
    case IcuDateStyle::longStyle:
        return UDAT_LONG;
    case IcuDateStyle::full:
        return UDAT_FULL;
    }
    return UDAT_NONE;
}

// The formatters made so far, by locale and pattern or style. A formatter is not safe to use from
// two threads at once, and its zone changes with every caller, so each use holds the lock.
class SharedFormatters {
public:
    static SharedFormatters &instance()
    {
        static SharedFormatters formatters;
        return formatters;
    }

    QString withPattern(const QByteArray &locale, const QString &pattern, Date date, const QTimeZone &zone)
    {
        QMutexLocker locker(&m_mutex);
        const QString key = QString::fromLatin1(locale) + u"\x1fp\x1f"_s + pattern;
        auto found = m_formatters.constFind(key);
        if (found == m_formatters.constEnd()) {
            UErrorCode status = U_ZERO_ERROR;
            UDateFormat *formatter = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.constData(), nullptr, 0,
                                               utf16(pattern), int32_t(pattern.size()), &status);
            found = m_formatters.insert(key, checked(formatter, status));
        }
        return format(found.value(), date, zone);
    }

    QString withStyles(const QByteArray &locale, IcuDateStyle dateStyle, IcuDateStyle timeStyle, Date date,
                       const QTimeZone &zone)
    {
        QMutexLocker locker(&m_mutex);
        const QString key = QString::fromLatin1(locale) + u"\x1fs\x1f"_s + QString::number(int(dateStyle)) + u'/'
            + QString::number(int(timeStyle));
        auto found = m_formatters.constFind(key);
        if (found == m_formatters.constEnd()) {
            UErrorCode status = U_ZERO_ERROR;
            UDateFormat *formatter = udat_open(icuStyle(timeStyle), icuStyle(dateStyle), locale.constData(), nullptr,
                                               0, nullptr, 0, &status);
            found = m_formatters.insert(key, checked(formatter, status));
        }
        return format(found.value(), date, zone);
    }

    QString bestPattern(const QByteArray &locale, const QString &skeleton)
    {
        QMutexLocker locker(&m_mutex);
        const QString key = QString::fromLatin1(locale) + u'\x1f' + skeleton;
        auto found = m_bestPatterns.constFind(key);
        if (found != m_bestPatterns.constEnd())
            return found.value();
        QString pattern;
        UErrorCode status = U_ZERO_ERROR;
        UDateTimePatternGenerator *generator = udatpg_open(locale.constData(), &status);
        if (U_SUCCESS(status)) {
            std::array<UChar, 128> buffer{};
            const int32_t length = udatpg_getBestPattern(generator, utf16(skeleton), int32_t(skeleton.size()),
                                                         buffer.data(), int32_t(buffer.size()), &status);
            if (U_SUCCESS(status) && length <= int32_t(buffer.size()))
                pattern = QString(reinterpret_cast<const QChar *>(buffer.data()), length);
        }
        if (generator)
            udatpg_close(generator);
        m_bestPatterns.insert(key, pattern);
        return pattern;
    }

private:
    SharedFormatters() = default;
    ~SharedFormatters()
    {
        for (UDateFormat *formatter : std::as_const(m_formatters)) {
            if (formatter)
                udat_close(formatter);
        }
    }

    static UDateFormat *checked(UDateFormat *formatter, UErrorCode status)
    {
        if (U_SUCCESS(status))
            return formatter;
        if (formatter)
            udat_close(formatter);
        return nullptr;
    }

    static QString format(UDateFormat *formatter, Date date, const QTimeZone &zone)
    {
        const double milliseconds = date.secondsSince1970() * 1000.0;
        if (!formatter || !std::isfinite(milliseconds) || !setZone(formatter, zone, date))
            return QString();
        UErrorCode status = U_ZERO_ERROR;
        std::array<UChar, 256> buffer{};
        const int32_t length = udat_format(formatter, milliseconds, buffer.data(), int32_t(buffer.size()), nullptr, &status);
        if (U_FAILURE(status) || length > int32_t(buffer.size()))
            return QString();
        return QString(reinterpret_cast<const QChar *>(buffer.data()), length);
    }

    // The formatter gets the offset that the zone has at that moment, so that the written day and
    // time are the ones Qt's calendar arithmetic computes with (ICU's own zone data may be older
    // than the system's).
    static bool setZone(UDateFormat *formatter, const QTimeZone &zone, Date date)
    {
        const QDateTime moment = date.toDateTime();
        if (!moment.isValid())
            return false;
        const int offset = zone.isValid() ? zone.offsetFromUtc(moment) : 0;
        const int magnitude = std::abs(offset);
        QString identifier = u"GMT%1%2:%3"_s.arg(QChar(offset < 0 ? u'-' : u'+'))
                                 .arg(magnitude / 3600, 2, 10, QChar(u'0'))
                                 .arg(magnitude / 60 % 60, 2, 10, QChar(u'0'));
        if (magnitude % 60 != 0)
            identifier += u":%1"_s.arg(magnitude % 60, 2, 10, QChar(u'0'));
        UErrorCode status = U_ZERO_ERROR;
        UCalendar *calendar = ucal_open(utf16(identifier), int32_t(identifier.size()), "ru_RU", UCAL_GREGORIAN, &status);
        if (U_FAILURE(status)) {
            if (calendar)
                ucal_close(calendar);
            return false;
        }
        udat_setCalendar(formatter, calendar);
        ucal_close(calendar);
        return true;
    }

    QMutex m_mutex;
    QHash<QString, UDateFormat *> m_formatters;
    QHash<QString, QString> m_bestPatterns;
};

} // namespace

QString icuPatternText(const QString &pattern, Date date, const QTimeZone &zone, const QByteArray &locale)
{
    return SharedFormatters::instance().withPattern(locale, pattern, date, zone);
}

QString icuStyleText(IcuDateStyle dateStyle, IcuDateStyle timeStyle, Date date, const QTimeZone &zone,
                     const QByteArray &locale)
{
    return SharedFormatters::instance().withStyles(locale, dateStyle, timeStyle, date, zone);
}

QString icuSkeletonText(const QString &skeleton, Date date, const QTimeZone &zone, const QByteArray &locale)
{
    const QString pattern = SharedFormatters::instance().bestPattern(locale, skeleton);
    if (pattern.isEmpty())
        return QString();
    return icuPatternText(pattern, date, zone, locale);
}

} // namespace sayloom
