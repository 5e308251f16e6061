#include "roster/CallRoster.h"

#include "foundation/FiniteOrder.h"
#include "foundation/JsonText.h"
#include "foundation/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace sayloom {

namespace {

bool sameText(const QString &a, const QString &b)
{
    return canonicallyEqual(a, b);
}

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameText(*a, *b);
}

// ---- writing ---------------------------------------------------------------------------------

void appendString(QByteArray &out, const QString &text)
{
    JsonText::appendString(out, text, true);
}

using JsonText::appendBool;
using JsonText::appendNumber;

// ---- reading ---------------------------------------------------------------------------------

using Json = nlohmann::json;

const Json *member(const Json &object, const char *key)
{
    auto found = object.find(key);
    if (found == object.end())
        return nullptr;
    return &*found;
}

std::optional<QString> requiredString(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// Absent (missing or null) is fine; anything but a string is not.
bool optionalString(const Json &object, const char *key, std::optional<QString> &out)
{
    const Json *value = member(object, key);
    if (!value || value->is_null()) {
        out = std::nullopt;
        return true;
    }
    if (!value->is_string())
        return false;
    out = QString::fromStdString(value->get<std::string>());
    return true;
}

bool optionalBool(const Json &object, const char *key, std::optional<bool> &out)
{
    const Json *value = member(object, key);
    if (!value || value->is_null()) {
        out = std::nullopt;
        return true;
    }
    if (!value->is_boolean())
        return false;
    out = value->get<bool>();
    return true;
}

std::optional<bool> requiredBool(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<double> requiredNumber(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

// A whole number; a number with a fraction (or out of range) is not an integer.
std::optional<qint64> requiredInteger(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<qint64>();
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(unsignedValue);
    }
    if (value->is_number_float()) {
        const double number = value->get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2233720368547758e18
            || number >= 9.2233720368547758e18)
            return std::nullopt;
        return qint64(number);
    }
    return std::nullopt;
}

QString prefixed(qsizetype position, const QString &key)
{
    return QStringLiteral("p") + QString::number(position) + QLatin1Char(':') + key;
}

} // namespace

bool CallRoster::Participant::operator==(const Participant &other) const
{
    return sameText(key, other.key) && sameText(name, other.name) && local == other.local;
}

bool CallRoster::Interval::operator==(const Interval &other) const
{
    return sameText(key, other.key) && start == other.start && end == other.end && dominant == other.dominant
        && active == other.active;
}

bool CallRoster::operator==(const CallRoster &other) const
{
    return version == other.version && sameText(service, other.service) && sameText(variant, other.variant)
        && participants == other.participants && intervals == other.intervals;
}

std::optional<QByteArray> CallRoster::encoded() const
{
    QByteArray out;
    out += "{\"intervals\":[";
    for (qsizetype i = 0; i < intervals.size(); ++i) {
        const Interval &interval = intervals[i];
        if (i > 0)
            out += ',';
        out += "{\"active\":";
        appendBool(out, interval.active);
        out += ",\"dominant\":";
        appendBool(out, interval.dominant);
        out += ",\"end\":";
        if (!appendNumber(out, interval.end))
            return std::nullopt;
        out += ",\"key\":";
        appendString(out, interval.key);
        out += ",\"start\":";
        if (!appendNumber(out, interval.start))
            return std::nullopt;
        out += '}';
    }
    out += "],\"participants\":[";
    for (qsizetype i = 0; i < participants.size(); ++i) {
        const Participant &participant = participants[i];
        if (i > 0)
            out += ',';
        out += "{\"key\":";
        appendString(out, participant.key);
        if (participant.local) {
            out += ",\"local\":";
            appendBool(out, *participant.local);
        }
        if (participant.name) {
            out += ",\"name\":";
            appendString(out, *participant.name);
        }
        out += '}';
    }
    out += "],\"service\":";
    appendString(out, service);
    if (variant) {
        out += ",\"variant\":";
        appendString(out, *variant);
    }
    out += ",\"version\":";
    out += QByteArray::number(version);
    out += '}';
    return out;
}

std::optional<CallRoster> CallRoster::decode(const std::optional<QByteArray> &data)
{
    if (!data)
        return std::nullopt;
    const Json document = Json::parse(data->constBegin(), data->constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;

    CallRoster roster;
    const std::optional<qint64> version = requiredInteger(document, "version");
    const std::optional<QString> service = requiredString(document, "service");
    if (!version || !service || !optionalString(document, "variant", roster.variant))
        return std::nullopt;
    roster.version = *version;
    roster.service = *service;

    const Json *participants = member(document, "participants");
    const Json *intervals = member(document, "intervals");
    if (!participants || !participants->is_array() || !intervals || !intervals->is_array())
        return std::nullopt;
    for (const Json &entry : *participants) {
        if (!entry.is_object())
            return std::nullopt;
        Participant participant;
        const std::optional<QString> key = requiredString(entry, "key");
        if (!key || !optionalString(entry, "name", participant.name) || !optionalBool(entry, "local", participant.local))
            return std::nullopt;
        participant.key = *key;
        roster.participants.append(std::move(participant));
    }
    for (const Json &entry : *intervals) {
        if (!entry.is_object())
            return std::nullopt;
        const std::optional<QString> key = requiredString(entry, "key");
        const std::optional<double> start = requiredNumber(entry, "start");
        const std::optional<double> end = requiredNumber(entry, "end");
        const std::optional<bool> dominant = requiredBool(entry, "dominant");
        const std::optional<bool> active = requiredBool(entry, "active");
        if (!key || !start || !end || !dominant || !active)
            return std::nullopt;
        roster.intervals.append(Interval{*key, *start, *end, *dominant, *active});
    }
    if (roster.version > currentVersion)
        return std::nullopt;
    return roster;
}

std::optional<CallRoster::Participant> CallRoster::participantForKey(const QString &key) const
{
    for (const Participant &participant : participants) {
        if (participant.key == key)
            return participant;
    }
    return std::nullopt;
}

bool CallRoster::isTextKey(QStringView key)
{
    if (key.startsWith(textKeyPrefix))
        return true;
    static const QRegularExpression joined(QStringLiteral("^s\\d+:t:"));
    return joined.match(key.toString()).hasMatch();
}

std::optional<CallRoster> CallRoster::merged(const QList<Piece> &pieces)
{
    std::optional<CallRoster> result;
    for (qsizetype position = 0; position < pieces.size(); ++position) {
        const Piece &piece = pieces[position];
        if (!piece.roster)
            continue;
        if (!result) {
            result = CallRoster();
            result->version = currentVersion;
            result->service = piece.roster->service;
        }
        if (!result->variant)
            result->variant = piece.roster->variant;
        for (const Participant &participant : piece.roster->participants)
            result->participants.append(Participant{prefixed(position, participant.key), participant.name, participant.local});
        for (const Interval &interval : piece.roster->intervals) {
            result->intervals.append(Interval{prefixed(position, interval.key), interval.start + piece.offset,
                                              interval.end + piece.offset, interval.dominant, interval.active});
        }
    }
    if (!result || result->intervals.isEmpty())
        return std::nullopt;
    sortIntervals(result->intervals);
    return result;
}

CallRoster::Halves CallRoster::split(const CallRoster &roster, double seconds)
{
    QList<Interval> head;
    QList<Interval> tail;
    for (const Interval &interval : roster.intervals) {
        if (interval.start < seconds) {
            const double end = std::min(interval.end, seconds);
            if (interval.start < end)
                head.append(Interval{interval.key, interval.start, end, interval.dominant, interval.active});
        }
        if (interval.end > seconds) {
            const double start = std::max(interval.start, seconds) - seconds;
            const double end = interval.end - seconds;
            if (start < end)
                tail.append(Interval{interval.key, start, end, interval.dominant, interval.active});
        }
    }
    return Halves{keepingIntervals(head, roster), keepingIntervals(tail, roster)};
}

} // namespace sayloom

namespace sayloom {

void CallRoster::sortIntervals(QList<Interval> &intervals)
{
    std::stable_sort(intervals.begin(), intervals.end(), [](const Interval &a, const Interval &b) {
        if (finiteFirstLess(a.start, b.start))
            return true;
        if (finiteFirstLess(b.start, a.start))
            return false;
        return a.key < b.key;
    });
}

std::optional<CallRoster> CallRoster::keepingIntervals(const QList<Interval> &intervals, const CallRoster &source)
{
    if (intervals.isEmpty())
        return std::nullopt;
    QSet<QString> speaking;
    for (const Interval &interval : intervals)
        speaking.insert(interval.key);
    CallRoster result;
    result.version = currentVersion;
    result.service = source.service;
    result.variant = source.variant;
    for (const Participant &participant : source.participants) {
        if (speaking.contains(participant.key))
            result.participants.append(participant);
    }
    result.intervals = intervals;
    return result;
}

} // namespace sayloom
