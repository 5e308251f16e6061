#include "relay/RelayEntry.h"

#include "identity/Base64URL.h"
#include "records/JSONFields.h"
#include "wire/PortNumber.h"

#include <QJsonArray>

#include <climits>

namespace sayloom {

namespace {

std::optional<QByteArray> decodePin(QStringView pin)
{
    std::optional<QByteArray> bytes = Base64URL::decode(pin);
    if (!bytes || bytes->size() != 32)
        return std::nullopt;
    return bytes;
}

QStringView stripBrackets(QStringView host)
{
    while (!host.isEmpty() && (host.front() == u'[' || host.front() == u']'))
        host = host.mid(1);
    while (!host.isEmpty() && (host.back() == u'[' || host.back() == u']'))
        host.chop(1);
    return host;
}

std::optional<QList<QString>> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QString> list;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

} // namespace

QList<QByteArray> RelayEntry::pinData() const
{
    QList<QByteArray> data;
    for (const QString &pin : pins)
        if (std::optional<QByteArray> bytes = decodePin(pin))
            data.append(*bytes);
    return data;
}

std::optional<RelayEntry> RelayEntry::parse(QStringView text)
{
    // Spaces and tabs only: a line break stays and spoils the last pin.
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text = text.mid(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    const qsizetype at = text.indexOf(u'@');
    const qsizetype hash = text.lastIndexOf(u'#');
    if (at < 0 || hash < 0 || hash < at)
        return std::nullopt;
    RelayEntry entry;
    entry.name = text.left(at).toString();
    const qsizetype nameBytes = entry.name.toUtf8().size();
    if (nameBytes < 1 || nameBytes > 64)
        return std::nullopt;
    for (QStringView pin : text.mid(hash + 1).split(u',')) {
        if (!decodePin(pin))
            return std::nullopt;
        entry.pins.append(pin.toString());
    }
    const QStringView middle = text.mid(at + 1, hash - at - 1);
    const qsizetype colon = middle.lastIndexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const std::optional<std::uint16_t> port = PortNumber::parse(middle.mid(colon + 1));
    if (!port)
        return std::nullopt;
    entry.port = *port;
    for (QStringView host : middle.left(colon).split(u',')) {
        host = stripBrackets(host);
        if (host.isEmpty())
            return std::nullopt;
        entry.hosts.append(host.toString());
    }
    return entry;
}

QJsonObject RelayEntry::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("hosts"), QJsonArray::fromStringList(hosts)},
                       {QStringLiteral("port"), port},
                       {QStringLiteral("pins"), QJsonArray::fromStringList(pins)}};
}

std::optional<RelayEntry> RelayEntry::fromStoredJson(const QJsonObject &object)
{
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue port = object.value(QStringLiteral("port"));
    const std::optional<QList<QString>> hosts = stringList(object.value(QStringLiteral("hosts")));
    const std::optional<QList<QString>> pins = stringList(object.value(QStringLiteral("pins")));
    const std::optional<qint64> portValue = JSONFields::integerValue(port);
    if (!name.isString() || !portValue || double(*portValue) != port.toDouble() || *portValue < INT_MIN
        || *portValue > INT_MAX || !hosts || !pins)
        return std::nullopt;
    RelayEntry entry;
    entry.name = name.toString();
    entry.hosts = *hosts;
    entry.port = int(*portValue);
    entry.pins = *pins;
    return entry;
}

} // namespace sayloom
