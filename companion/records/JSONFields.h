#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

// Typed readers of one key of a JSON object, shared by every record reader of the kit. A value of
// another JSON type than asked reads as absent: true/false are never numbers, numbers never truth
// values, a string of digits never a number.
namespace JSONFields {

std::optional<QString> string(const QJsonObject &object, const QString &key);
// Any JSON number, integral or not.
std::optional<double> number(const QJsonObject &object, const QString &key);
// A JSON number with its fraction cut toward zero; absent when it lies outside the signed 64-bit
// range (or is not finite).
std::optional<qint64> integer(const QJsonObject &object, const QString &key);
std::optional<qint64> int64(const QJsonObject &object, const QString &key);
std::optional<bool> boolean(const QJsonObject &object, const QString &key);
std::optional<QJsonObject> object(const QJsonObject &object, const QString &key);
// The object elements of an array, in order; empty when the key holds no array.
QList<QJsonObject> objects(const QJsonObject &object, const QString &key);
// The string elements of an array, in order; empty when the key holds no array.
QList<QString> strings(const QJsonObject &object, const QString &key);

// The integer a JSON number value stands for, by the rule of `integer`; absent for other types.
std::optional<qint64> integerValue(const QJsonValue &value);

} // namespace JSONFields

} // namespace sayloom
