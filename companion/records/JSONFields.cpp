#include "records/JSONFields.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace sayloom::JSONFields {

std::optional<QString> string(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<double> number(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<qint64> integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps integral JSON numbers that fit in 64 bits as exact integers.
    const QCborValue exact = QCborValue::fromJsonValue(value);
    if (exact.isInteger())
        return exact.toInteger();
    const double truncated = std::trunc(value.toDouble());
    // 2^63 is exactly representable; everything from it up (and below -2^63) does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(truncated) || truncated >= limit || truncated < -limit)
        return std::nullopt;
    return static_cast<qint64>(truncated);
}

std::optional<qint64> integer(const QJsonObject &object, const QString &key)
{
    return integerValue(object.value(key));
}

std::optional<qint64> int64(const QJsonObject &object, const QString &key)
{
    return integerValue(object.value(key));
}

std::optional<bool> boolean(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<QJsonObject> object(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

QList<QJsonObject> objects(const QJsonObject &object, const QString &key)
{
    QList<QJsonObject> result;
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return result;
    for (const QJsonValue &element : value.toArray())
        if (element.isObject())
            result.append(element.toObject());
    return result;
}

QList<QString> strings(const QJsonObject &object, const QString &key)
{
    QList<QString> result;
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return result;
    for (const QJsonValue &element : value.toArray())
        if (element.isString())
            result.append(element.toString());
    return result;
}

} // namespace sayloom::JSONFields
