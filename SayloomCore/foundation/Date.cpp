#include "Date.h"

#include <QTimeZone>

#include <cmath>

namespace sayloom {

Date Date::now()
{
    return Date(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

Date Date::fromDateTime(const QDateTime &dateTime)
{
    return Date(double(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

std::optional<Date> Date::fromIso8601(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // A text without a zone names UTC, never the machine's own zone.
    const bool hasZone = trimmed.endsWith(u'Z', Qt::CaseInsensitive)
        || (trimmed.size() > 19 && (trimmed.lastIndexOf(u'+') > 18 || trimmed.lastIndexOf(u'-') > 18));
    if (!hasZone)
        parsed.setTimeSpec(Qt::UTC);
    return fromDateTime(parsed);
}

QDateTime Date::toDateTime() const
{
    const double ms = std::round(m_seconds * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

QDateTime Date::toLocalDateTime() const
{
    return toDateTime().toLocalTime();
}

QString Date::iso8601() const
{
    const QDateTime utc = toDateTime();
    return utc.toString(utc.time().msec() == 0 ? Qt::ISODate : Qt::ISODateWithMs);
}

} // namespace sayloom
