#include "calendar/CalendarEventSnapshot.h"

#include "records/Meeting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the stored dates' origin.
constexpr double referenceDateOffset = 978'307'200.0;

// Reads the keys of one JSON object; the first failure makes the whole reader fail.
class ObjectReader {
public:
    explicit ObjectReader(const QJsonObject &object) : m_object(object) {}

    bool ok() const { return m_ok; }

    QString text(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isString())
            m_ok = false;
        return value.toString();
    }
    std::optional<QString> optionalText(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            m_ok = false;
            return std::nullopt;
        }
        return value.toString();
    }
    bool flag(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isBool())
            m_ok = false;
        return value.toBool();
    }
    Date date(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isDouble() || !std::isfinite(value.toDouble())) {
            m_ok = false;
            return Date();
        }
        return Date(value.toDouble() + referenceDateOffset);
    }
    QJsonArray array(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isArray())
            m_ok = false;
        return value.toArray();
    }

private:
    const QJsonObject &m_object;
    bool m_ok = true;
};

std::optional<CalendarAttendee> attendee(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ObjectReader reader(object);
    CalendarAttendee result;
    result.name = reader.text(u"name"_s);
    result.email = reader.optionalText(u"email"_s);
    result.kind = reader.text(u"kind"_s);
    result.response = reader.optionalText(u"response"_s);
    result.isYou = reader.flag(u"isYou"_s);
    if (!reader.ok())
        return std::nullopt;
    return result;
}

} // namespace

std::optional<CalendarEventSnapshot> CalendarEventSnapshot::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ObjectReader reader(object);
    CalendarEventSnapshot event;
    event.eventID = reader.text(u"eventID"_s);
    event.title = reader.text(u"title"_s);
    event.start = reader.date(u"start"_s);
    event.end = reader.date(u"end"_s);
    event.organizer = reader.optionalText(u"organizer"_s);
    event.userIsOrganizer = reader.flag(u"userIsOrganizer"_s);
    event.location = reader.optionalText(u"location"_s);
    event.platform = reader.optionalText(u"platform"_s);
    event.icalUID = reader.optionalText(u"icalUID"_s);
    event.seriesID = reader.optionalText(u"seriesID"_s);
    event.isRecurring = reader.flag(u"isRecurring"_s);
    const QJsonArray attendees = reader.array(u"attendees"_s);
    event.agenda = reader.optionalText(u"agenda"_s);
    event.agendaTruncated = reader.flag(u"agendaTruncated"_s);
    event.linkedAt = reader.date(u"linkedAt"_s);
    event.linkedByUser = reader.flag(u"linkedByUser"_s);
    event.namesDismissed = reader.flag(u"namesDismissed"_s);
    if (!reader.ok())
        return std::nullopt;
    for (const QJsonValue &value : attendees) {
        std::optional<CalendarAttendee> person = attendee(value);
        if (!person)
            return std::nullopt;
        event.attendees.append(*person);
    }
    return event;
}

std::optional<CalendarEventSnapshot> CalendarEventSnapshot::ofMeeting(const Meeting &meeting)
{
    const std::optional<QByteArray> data = meeting.calendarEventData();
    if (!data)
        return std::nullopt;
    return decode(*data);
}

QStringList CalendarEventSnapshot::inviteeNames() const
{
    QStringList names;
    QSet<QString> seen;
    const auto add = [&](const QString &name) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty())
            return;
        const QString key = trimmed.toLower();
        if (seen.contains(key))
            return;
        seen.insert(key);
        names.append(trimmed);
    };
    if (organizer && !userIsOrganizer) {
        bool organizerIsYou = false;
        for (const CalendarAttendee &person : attendees) {
            if (person.isYou && person.name == *organizer)
                organizerIsYou = true;
        }
        if (!organizerIsYou)
            add(*organizer);
    }
    for (const CalendarAttendee &person : attendees) {
        if (person.isYou || person.response == u"declined"_s)
            continue;
        add(person.name);
    }
    return names;
}

} // namespace sayloom
