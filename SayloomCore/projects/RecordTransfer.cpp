#include "projects/RecordTransfer.h"

#include "foundation/UuidText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace sayloom::transferDetail {

QByteArray encodeID(const QUuid &id)
{
    return QByteArrayLiteral("{\"id\":\"") + uuidText(id).toLatin1() + QByteArrayLiteral("\"}");
}

std::optional<QUuid> decodeID(const QByteArray &bytes)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonValue value = document.object().value(QStringLiteral("id"));
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString();
    // Exactly the 36-character form, in either case: no braces, no surrounding space.
    if (text.size() != 36)
        return std::nullopt;
    return uuidFromText(text);
}

} // namespace sayloom::transferDetail
