#include "wire/CompanionWire.h"

#include "tls/TlsStream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>

#include <cmath>

namespace sayloom::CompanionWire {

namespace {

QString readErrorMessage(ReadError::Reason reason)
{
    switch (reason) {
    case ReadError::Reason::closed:
        return QStringLiteral("Соединение закрылось посреди сообщения.");
    case ReadError::Reason::tooLarge:
        return QStringLiteral("Собеседник прислал слишком большое сообщение.");
    }
    return {};
}

bool isEncodable(const QJsonValue &value);

bool isEncodable(const QJsonArray &array)
{
    for (const QJsonValue &element : array)
        if (!isEncodable(element))
            return false;
    return true;
}

bool isEncodable(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!isEncodable(it.value()))
            return false;
    return true;
}

bool isEncodable(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array:
        return isEncodable(value.toArray());
    case QJsonValue::Object:
        return isEncodable(value.toObject());
    case QJsonValue::Undefined:
        return false;
    default:
        return true;
    }
}

} // namespace

ReadError::ReadError(Reason reason) : Error(readErrorMessage(reason)), m_reason(reason) {}

QByteArray frame(const QByteArray &payload)
{
    const auto length = static_cast<std::uint32_t>(payload.size());
    QByteArray bytes;
    bytes.reserve(payload.size() + headerSize);
    bytes.append(char(length >> 24));
    bytes.append(char(length >> 16));
    bytes.append(char(length >> 8));
    bytes.append(char(length));
    bytes.append(payload);
    return bytes;
}

std::optional<std::uint32_t> parseLength(const QByteArray &header)
{
    if (header.size() != headerSize)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const unsigned char *>(header.constData());
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16)
         | (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
}

QByteArray encodeJSON(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, and Qt writes "/" as it is.
    if (!isEncodable(object))
        return QByteArrayLiteral("{}");
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> decodeJSON(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QCoro::Task<> send(TlsStream &stream, QByteArray payload)
{
    QByteArray bytes = frame(payload);
    co_await stream.writeAll(std::move(bytes));
}

QCoro::Task<QByteArray> receive(TlsStream &stream, qint64 limit)
{
    // A stream deleted while a read waits must not be touched when the read resumes.
    const QPointer<TlsStream> alive(&stream);
    try {
        const QByteArray header = co_await stream.readExactly(headerSize);
        if (!alive)
            throw ReadError(ReadError::Reason::closed);
        const std::uint32_t length = *parseLength(header);
        if (qint64(length) > limit) {
            stream.close();
            throw ReadError(ReadError::Reason::tooLarge);
        }
        if (length == 0)
            co_return QByteArray();
        co_return co_await stream.readExactly(qint64(length));
    } catch (const StreamClosed &) {
        throw ReadError(ReadError::Reason::closed);
    }
}

} // namespace sayloom::CompanionWire
