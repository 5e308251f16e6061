#include "SettingsStore.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace sayloom {

SettingsError SettingsError::unsupportedValue(const QString &key)
{
    return SettingsError(QStringLiteral("Значение настройки «%1» нельзя сохранить: такой тип данных "
                                        "настройки не поддерживают.")
                             .arg(key));
}

SettingsStore::SettingsStore(QObject *parent) : QObject(parent) {}

SettingsStore::~SettingsStore() = default;

void SettingsStore::setObject(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        removeObject(key);
        return;
    }
    auto kept = normalized(value);
    if (!kept)
        throw SettingsError::unsupportedValue(key);
    storeObject(key, *kept);
    Q_EMIT changed();
}

namespace {

bool isBool(const QVariant &v) { return v.typeId() == QMetaType::Bool; }
bool isInteger(const QVariant &v) { return v.typeId() == QMetaType::LongLong; }
bool isDouble(const QVariant &v) { return v.typeId() == QMetaType::Double; }
bool isText(const QVariant &v) { return v.typeId() == QMetaType::QString; }

// The part of a text after leading white space, as the numeric text conversions read it.
QByteArray numericPrefix(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i).toUtf8();
}

qint64 clampToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

} // namespace

std::optional<QVariant> SettingsStore::normalized(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::SChar:
        return QVariant(qlonglong(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(qlonglong(u));
    }
    case QMetaType::Float:
        return QVariant(double(value.toFloat()));
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        if (!dateTime.isValid())
            return std::nullopt;
        return QVariant(dateTime.toUTC());
    }
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &text : value.toStringList())
            list.append(QVariant(text));
        return QVariant(list);
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &element : value.toList()) {
            auto kept = normalized(element);
            if (!kept)
                return std::nullopt;
            list.append(*kept);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto kept = normalized(it.value());
            if (!kept)
                return std::nullopt;
            map.insert(it.key(), *kept);
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

std::optional<bool> SettingsStore::exactBool(const QVariant &value)
{
    if (isBool(value))
        return value.toBool();
    if (isInteger(value)) {
        const qint64 n = value.toLongLong();
        if (n == 0 || n == 1)
            return n == 1;
    }
    if (isDouble(value)) {
        const double d = value.toDouble();
        if (d == 0.0 || d == 1.0)
            return d == 1.0;
    }
    return std::nullopt;
}

std::optional<qint64> SettingsStore::exactInteger(const QVariant &value)
{
    if (isInteger(value))
        return value.toLongLong();
    if (isBool(value))
        return value.toBool() ? 1 : 0;
    if (isDouble(value)) {
        const double d = value.toDouble();
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return qint64(d);
    }
    return std::nullopt;
}

bool SettingsStore::lenientBool(const QVariant &value)
{
    if (isBool(value))
        return value.toBool();
    if (isInteger(value))
        return value.toLongLong() != 0;
    if (isDouble(value))
        return value.toDouble() != 0.0;
    if (isText(value)) {
        // A true-like text: after white space, an optional sign and leading zeros, a "Y", "y",
        // "T", "t" or a digit 1 to 9.
        const QString text = value.toString();
        qsizetype i = 0;
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
            ++i;
        while (i < text.size() && text.at(i) == u'0')
            ++i;
        if (i >= text.size())
            return false;
        const QChar c = text.at(i);
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    return false;
}

double SettingsStore::lenientDouble(const QVariant &value)
{
    if (isBool(value))
        return value.toBool() ? 1.0 : 0.0;
    if (isInteger(value))
        return double(value.toLongLong());
    if (isDouble(value))
        return value.toDouble();
    if (isText(value)) {
        const QByteArray prefix = numericPrefix(value.toString());
        // strtod reads the longest numeric prefix in the C locale and answers 0 for none.
        return std::strtod(prefix.constData(), nullptr);
    }
    return 0.0;
}

qint64 SettingsStore::lenientInteger(const QVariant &value)
{
    if (isBool(value))
        return value.toBool() ? 1 : 0;
    if (isInteger(value))
        return value.toLongLong();
    if (isDouble(value))
        return clampToInteger(value.toDouble());
    if (isText(value)) {
        const QByteArray prefix = numericPrefix(value.toString());
        return std::strtoll(prefix.constData(), nullptr, 10);
    }
    return 0;
}

bool SettingsStore::boolValue(const QString &key) const
{
    return lenientBool(object(key));
}

double SettingsStore::doubleValue(const QString &key) const
{
    return lenientDouble(object(key));
}

qint64 SettingsStore::integerValue(const QString &key) const
{
    return lenientInteger(object(key));
}

std::optional<QString> SettingsStore::string(const QString &key) const
{
    const QVariant value = object(key);
    if (isText(value))
        return value.toString();
    if (isInteger(value))
        return QString::number(value.toLongLong());
    if (isDouble(value))
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (isBool(value))
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return std::nullopt;
}

std::optional<QStringList> SettingsStore::stringList(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    QStringList texts;
    for (const QVariant &element : value.toList()) {
        if (!isText(element))
            return std::nullopt;
        texts.append(element.toString());
    }
    return texts;
}

std::optional<QByteArray> SettingsStore::data(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

std::optional<QDateTime> SettingsStore::date(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return value.toDateTime();
}

QVariantMap SettingsStore::normalizedValues(const QVariantMap &values)
{
    QVariantMap kept;
    for (auto it = values.begin(); it != values.end(); ++it) {
        auto value = normalized(it.value());
        if (!value)
            throw SettingsError::unsupportedValue(it.key());
        kept.insert(it.key(), *value);
    }
    return kept;
}

} // namespace sayloom
