#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace sayloom {

// An enumeration kept in a record as the raw text of its case. A typed read matches the stored
// text exactly (case-sensitive, no trimming); text that matches no case is the caller's
// fallback.
template <class E>
struct RawTextCase {
    E value;
    QStringView raw;
};

template <class E>
std::optional<E> caseFromRawText(QStringView text, std::span<const RawTextCase<E>> cases)
{
    for (const RawTextCase<E> &known : cases) {
        if (known.raw == text)
            return known.value;
    }
    return std::nullopt;
}

template <class E>
QString rawTextOfCase(E value, std::span<const RawTextCase<E>> cases)
{
    for (const RawTextCase<E> &known : cases) {
        if (known.value == value)
            return known.raw.toString();
    }
    return QString();
}

} // namespace sayloom
