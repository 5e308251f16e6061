#include "records/HandshakeRecords.h"

#include "identity/Base64URL.h"
#include "records/JSONFields.h"
#include "relay/RelayWire.h"
#include "records/StoredForm.h"

#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;

namespace sayloom {

// UploadState

UploadState UploadState::fromJSON(const QJsonObject &object)
{
    UploadState upload;
    upload.id = JSONFields::string(object, u"uploadID"_s).value_or(QString());
    upload.state = JSONFields::string(object, u"state"_s).value_or(QString());
    upload.received = JSONFields::int64(object, u"received"_s).value_or(0);
    upload.size = JSONFields::int64(object, u"size"_s).value_or(0);
    upload.meetingID = JSONFields::string(object, u"meetingID"_s);
    upload.problem = JSONFields::string(object, u"problem"_s);
    upload.problemCode = JSONFields::string(object, u"problemCode"_s);
    return upload;
}

QJsonObject UploadState::toJson() const
{
    QJsonObject object{{u"id"_s, id}, {u"state"_s, state}, {u"received"_s, received}, {u"size"_s, size}};
    StoredForm::insertOptional(object, u"meetingID"_s, meetingID);
    StoredForm::insertOptional(object, u"problem"_s, problem);
    StoredForm::insertOptional(object, u"problemCode"_s, problemCode);
    return object;
}

std::optional<UploadState> UploadState::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    UploadState upload;
    upload.id = r.string(u"id"_s);
    upload.state = r.string(u"state"_s);
    upload.received = r.integer(u"received"_s);
    upload.size = r.integer(u"size"_s);
    upload.meetingID = r.optionalString(u"meetingID"_s);
    upload.problem = r.optionalString(u"problem"_s);
    upload.problemCode = r.optionalString(u"problemCode"_s);
    if (!r.ok())
        return std::nullopt;
    return upload;
}

// Hello

Hello Hello::fromJSON(const QJsonObject &object)
{
    Hello hello;
    hello.protocolVersion = JSONFields::integer(object, u"protocol"_s).value_or(0);
    hello.macName = JSONFields::string(object, u"macName"_s).value_or(u"Компьютер"_s);
    hello.features = JSONFields::strings(object, u"features"_s);
    hello.addresses = JSONFields::strings(object, u"addresses"_s);
    hello.port = JSONFields::integer(object, u"port"_s);
    hello.viaRelay = JSONFields::boolean(object, u"viaRelay"_s).value_or(false);
    hello.localUserID = JSONFields::string(object, u"localUserID"_s);
    if (const std::optional<QJsonObject> llm = JSONFields::object(object, u"llm"_s))
        hello.llmConfigured = JSONFields::boolean(*llm, u"configured"_s);
    return hello;
}

QJsonObject Hello::toJson() const
{
    QJsonObject object{{u"protocolVersion"_s, protocolVersion},
                       {u"macName"_s, macName},
                       {u"features"_s, StoredForm::stringArray(features)},
                       {u"addresses"_s, StoredForm::stringArray(addresses)},
                       {u"viaRelay"_s, viaRelay}};
    StoredForm::insertOptional(object, u"port"_s, port);
    StoredForm::insertOptional(object, u"localUserID"_s, localUserID);
    StoredForm::insertOptional(object, u"llmConfigured"_s, llmConfigured);
    return object;
}

std::optional<Hello> Hello::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    Hello hello;
    hello.protocolVersion = r.integer(u"protocolVersion"_s);
    hello.macName = r.string(u"macName"_s);
    hello.features = r.strings(u"features"_s);
    hello.addresses = r.strings(u"addresses"_s);
    hello.port = r.optionalInteger(u"port"_s);
    hello.viaRelay = r.boolean(u"viaRelay"_s);
    hello.localUserID = r.optionalString(u"localUserID"_s);
    hello.llmConfigured = r.optionalBoolean(u"llmConfigured"_s);
    if (!r.ok())
        return std::nullopt;
    return hello;
}

// RelayAccess

QByteArray RelayAccess::ticketData() const
{
    return Base64URL::decode(ticket).value_or(QByteArray());
}

std::optional<QByteArray> RelayAccess::relayID(const QString &relayName) const
{
    const std::optional<QByteArray> key = Base64URL::decode(relayKey);
    if (!key || key->size() != 32)
        return std::nullopt;
    const auto algorithm = std::uint8_t(std::clamp<qint64>(alg, 0, 255));
    return RelayWire::relayID(algorithm, *key, relayName);
}

RelayAccess RelayAccess::fromJSON(const QJsonObject &object)
{
    RelayAccess access;
    access.ticket = JSONFields::string(object, u"ticket"_s).value_or(QString());
    access.relayKey = JSONFields::string(object, u"relayKey"_s).value_or(QString());
    access.alg = JSONFields::integer(object, u"alg"_s).value_or(1);
    for (const QJsonObject &element : JSONFields::objects(object, u"relays"_s)) {
        RelayEntry entry;
        entry.name = JSONFields::string(element, u"name"_s).value_or(QString());
        entry.hosts = JSONFields::strings(element, u"hosts"_s);
        // A port outside the platform integer's range reads as the default too.
        const std::optional<qint64> port = JSONFields::integer(element, u"port"_s);
        entry.port = port && *port >= INT_MIN && *port <= INT_MAX ? int(*port) : 443;
        entry.pins = JSONFields::strings(element, u"pins"_s);
        access.relays.append(std::move(entry));
    }
    return access;
}

QJsonObject RelayAccess::toJson() const
{
    return QJsonObject{{u"ticket"_s, ticket},
                       {u"relayKey"_s, relayKey},
                       {u"alg"_s, alg},
                       {u"relays"_s, StoredForm::array(relays)}};
}

std::optional<RelayAccess> RelayAccess::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    RelayAccess access;
    access.ticket = r.string(u"ticket"_s);
    access.relayKey = r.string(u"relayKey"_s);
    access.alg = r.integer(u"alg"_s);
    for (const QJsonObject &element : r.objects(u"relays"_s)) {
        std::optional<RelayEntry> entry = RelayEntry::fromStoredJson(element);
        if (!entry)
            return std::nullopt;
        access.relays.append(std::move(*entry));
    }
    if (!r.ok())
        return std::nullopt;
    return access;
}

// MacRecord

QJsonObject MacRecord::toJson() const
{
    QJsonObject object{{u"fingerprint"_s, fingerprint},
                       {u"name"_s, name},
                       {u"addresses"_s, StoredForm::stringArray(addresses)},
                       {u"port"_s, port}};
    if (relay)
        object.insert(u"relay"_s, relay->toJson());
    return object;
}

std::optional<MacRecord> MacRecord::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    MacRecord record;
    record.fingerprint = r.string(u"fingerprint"_s);
    record.name = r.string(u"name"_s);
    record.addresses = r.strings(u"addresses"_s);
    record.port = r.integer(u"port"_s);
    record.relay = r.optionalRecord<RelayAccess>(u"relay"_s);
    if (!r.ok())
        return std::nullopt;
    return record;
}

} // namespace sayloom
