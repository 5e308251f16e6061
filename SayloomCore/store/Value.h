#pragma once

#include "foundation/Date.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace sayloom {

// One stored value of a record property. `std::monostate` is "no value", which stays distinct
// from an empty text, a zero and an empty byte string. Floats are held as doubles (exactly).
using Value = std::variant<std::monostate, bool, qint64, double, QString, QByteArray, QUuid, Date>;

inline bool hasValue(const Value &value) { return !std::holds_alternative<std::monostate>(value); }

// Conversions between a property's C++ type and `Value`, used by the typed accessors of records.
template <class T>
struct ValueTraits;

template <class T>
struct ValueTraits<std::optional<T>> {
    static std::optional<T> from(const Value &value)
    {
        if (!hasValue(value))
            return std::nullopt;
        return ValueTraits<T>::from(value);
    }
    static Value to(const std::optional<T> &value) { return value ? ValueTraits<T>::to(*value) : Value(); }
};

#define SAYLOOM_STORE_PLAIN_TRAITS(Type, Held)                                                         \
    template <>                                                                                        \
    struct ValueTraits<Type> {                                                                         \
        static Type from(const Value &value)                                                           \
        {                                                                                              \
            if (const Held *held = std::get_if<Held>(&value))                                          \
                return Type(*held);                                                                    \
            return Type();                                                                             \
        }                                                                                              \
        static Value to(const Type &value) { return Value(Held(value)); }                              \
    };

SAYLOOM_STORE_PLAIN_TRAITS(bool, bool)
SAYLOOM_STORE_PLAIN_TRAITS(qint64, qint64)
SAYLOOM_STORE_PLAIN_TRAITS(double, double)
SAYLOOM_STORE_PLAIN_TRAITS(float, double)
SAYLOOM_STORE_PLAIN_TRAITS(QString, QString)
SAYLOOM_STORE_PLAIN_TRAITS(QByteArray, QByteArray)
SAYLOOM_STORE_PLAIN_TRAITS(QUuid, QUuid)
SAYLOOM_STORE_PLAIN_TRAITS(Date, Date)

#undef SAYLOOM_STORE_PLAIN_TRAITS

template <class T>
Value toValue(const T &value)
{
    return ValueTraits<T>::to(value);
}

inline Value toValue(const char *text) { return Value(QString::fromUtf8(text)); }
inline Value toValue(int number) { return Value(qint64(number)); }

} // namespace sayloom
