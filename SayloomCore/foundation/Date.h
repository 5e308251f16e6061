#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

namespace sayloom {

// A point in time: seconds since 1970-01-01 00:00 UTC. Converted to QDateTime only to show or
// parse it.
class Date {
public:
    constexpr Date() = default;
    constexpr explicit Date(double secondsSince1970) : m_seconds(secondsSince1970) {}

    static Date now();
    static constexpr Date fromSecondsSince1970(double seconds) { return Date(seconds); }
    static Date fromDateTime(const QDateTime &dateTime);
    // ISO 8601 with or without fractional seconds and zone ("Z" or an offset; no zone = UTC).
    static std::optional<Date> fromIso8601(QStringView text);

    constexpr double secondsSince1970() const { return m_seconds; }
    QDateTime toDateTime() const;                  // in UTC
    QDateTime toLocalDateTime() const;
    // "2026-12-17T08:55:28Z", with milliseconds when the time has a fraction.
    QString iso8601() const;

    constexpr double secondsSince(Date other) const { return m_seconds - other.m_seconds; }
    constexpr Date addingSeconds(double seconds) const { return Date(m_seconds + seconds); }

    constexpr auto operator<=>(const Date &) const = default;
    constexpr bool operator==(const Date &) const = default;

private:
    double m_seconds = 0;
};

} // namespace sayloom
