#include "protocol/BridgeMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <limits>

namespace sayloom {
namespace {

// A JSON string literal for the text, quotes included.
QByteArray quoted(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray boolean(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

// An optional member: absent and null give none (true); a value of another kind fails (false).
template <class T, class Read>
bool readOptional(const QJsonObject &object, const char *key, std::optional<T> &out, Read read)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (value.isUndefined() || value.isNull())
        return true;
    return read(value, out);
}

bool readText(const QJsonValue &value, std::optional<QString> &out)
{
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readBool(const QJsonValue &value, std::optional<bool> &out)
{
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

bool readNumber(const QJsonValue &value, std::optional<double> &out)
{
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

bool readTextList(const QJsonValue &value, std::optional<QStringList> &out)
{
    if (!value.isArray())
        return false;
    QStringList texts;
    for (const QJsonValue item : value.toArray()) {
        if (!item.isString())
            return false;
        texts.append(item.toString());
    }
    out = std::move(texts);
    return true;
}

std::optional<BridgeTile> decodeTile(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue key = object.value(QLatin1StringView("key"));
    const QJsonValue dominant = object.value(QLatin1StringView("dominant"));
    const QJsonValue active = object.value(QLatin1StringView("active"));
    if (!key.isString() || !dominant.isBool() || !active.isBool())
        return std::nullopt;
    BridgeTile tile;
    tile.key = key.toString();
    tile.dominant = dominant.toBool();
    tile.active = active.toBool();
    if (!readOptional(object, "name", tile.name, readText) || !readOptional(object, "local", tile.local, readBool))
        return std::nullopt;
    return tile;
}

bool readTiles(const QJsonValue &value, std::optional<QList<BridgeTile>> &out)
{
    if (!value.isArray())
        return false;
    QList<BridgeTile> tiles;
    for (const QJsonValue item : value.toArray()) {
        std::optional<BridgeTile> tile = decodeTile(item);
        if (!tile)
            return false;
        tiles.append(std::move(*tile));
    }
    out = std::move(tiles);
    return true;
}

} // namespace

QByteArray tileJson(const BridgeTile &tile)
{
    QByteArray text = "{\"key\":" + quoted(tile.key);
    if (tile.name)
        text += ",\"name\":" + quoted(*tile.name);
    if (tile.local)
        text += ",\"local\":" + boolean(*tile.local);
    text += ",\"dominant\":" + boolean(tile.dominant) + ",\"active\":" + boolean(tile.active) + '}';
    return text;
}

std::optional<BridgeInbound> BridgeInbound::decode(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue version = object.value(QLatin1StringView("v"));
    const QJsonValue kind = object.value(QLatin1StringView("kind"));
    if (!version.isDouble() || !kind.isString())
        return std::nullopt;
    // An integer: a whole number that fits 64 bits ("1.5" or "1e30" is not one).
    constexpr qint64 notInteger = std::numeric_limits<qint64>::min();
    const qint64 v = version.toInteger(notInteger);
    if (v == notInteger)
        return std::nullopt;

    BridgeInbound message;
    message.v = v;
    message.kind = kind.toString();
    const bool ok = readOptional(object, "session", message.session, readText)
                    && readOptional(object, "service", message.service, readText)
                    && readOptional(object, "variant", message.variant, readText)
                    && readOptional(object, "t", message.t, readNumber)
                    && readOptional(object, "tiles", message.tiles, readTiles)
                    && readOptional(object, "status", message.status, readText)
                    && readOptional(object, "detail", message.detail, readText)
                    && readOptional(object, "ext", message.ext, readText)
                    && readOptional(object, "variants", message.variants, readTextList);
    if (!ok)
        return std::nullopt;
    return message;
}

QByteArray BridgeOutbound::json() const
{
    struct Text {
        QByteArray operator()(const Recording &recording) const
        {
            return "{\"v\":1,\"kind\":\"recording\",\"on\":" + boolean(recording.on) + '}';
        }
        QByteArray operator()(const Incompatible &incompatible) const
        {
            return "{\"v\":1,\"kind\":\"incompatible\",\"need\":" + QByteArray::number(incompatible.need) + '}';
        }
        QByteArray operator()(const AppDown &) const { return QByteArrayLiteral("{\"v\":1,\"kind\":\"app-down\"}"); }
        QByteArray operator()(const Refused &) const { return QByteArrayLiteral("{\"v\":1,\"kind\":\"refused\"}"); }
    };
    return std::visit(Text{}, message);
}

} // namespace sayloom
