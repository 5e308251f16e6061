#include "records/StoredForm.h"

#include "records/JSONFields.h"

namespace sayloom {

bool StoredReader::present(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    return !value.isUndefined() && !value.isNull();
}

QString StoredReader::string(const QString &key)
{
    const QJsonValue value = m_object.value(key);
    if (!value.isString())
        m_ok = false;
    return value.toString();
}

double StoredReader::number(const QString &key)
{
    const QJsonValue value = m_object.value(key);
    if (!value.isDouble())
        m_ok = false;
    return value.toDouble();
}

qint64 StoredReader::integer(const QString &key)
{
    const QJsonValue value = m_object.value(key);
    const std::optional<qint64> integral = JSONFields::integerValue(value);
    // A stored integer must be one exactly: 2.5 is a type mismatch, not 2.
    if (!integral || double(*integral) != value.toDouble()) {
        m_ok = false;
        return 0;
    }
    return *integral;
}

bool StoredReader::boolean(const QString &key)
{
    const QJsonValue value = m_object.value(key);
    if (!value.isBool())
        m_ok = false;
    return value.toBool();
}

QJsonObject StoredReader::object(const QString &key)
{
    const QJsonValue value = m_object.value(key);
    if (!value.isObject())
        m_ok = false;
    return value.toObject();
}

QList<QString> StoredReader::strings(const QString &key)
{
    QList<QString> list;
    const QJsonValue value = m_object.value(key);
    if (!value.isArray()) {
        m_ok = false;
        return list;
    }
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString()) {
            m_ok = false;
            return {};
        }
        list.append(element.toString());
    }
    return list;
}

QList<QJsonObject> StoredReader::objects(const QString &key)
{
    QList<QJsonObject> list;
    const QJsonValue value = m_object.value(key);
    if (!value.isArray()) {
        m_ok = false;
        return list;
    }
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject()) {
            m_ok = false;
            return {};
        }
        list.append(element.toObject());
    }
    return list;
}

std::optional<QString> StoredReader::optionalString(const QString &key)
{
    if (!present(key))
        return std::nullopt;
    return string(key);
}

std::optional<double> StoredReader::optionalNumber(const QString &key)
{
    if (!present(key))
        return std::nullopt;
    return number(key);
}

std::optional<qint64> StoredReader::optionalInteger(const QString &key)
{
    if (!present(key))
        return std::nullopt;
    return integer(key);
}

std::optional<bool> StoredReader::optionalBoolean(const QString &key)
{
    if (!present(key))
        return std::nullopt;
    return boolean(key);
}

std::optional<QJsonObject> StoredReader::optionalObject(const QString &key)
{
    if (!present(key))
        return std::nullopt;
    return object(key);
}

namespace StoredForm {

QJsonArray stringArray(const QList<QString> &strings)
{
    return QJsonArray::fromStringList(strings);
}

} // namespace StoredForm

} // namespace sayloom
