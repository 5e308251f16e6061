#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace sayloom {

// Text measured and compared the way a reader sees it, independent of the locale.

// The number of user-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(const QString &text);
// The text's first `count` user-perceived characters (all of it when it has no more).
QString leadingGraphemes(const QString &text, qsizetype count);

// Plain string order: both texts in canonical composition (NFC), then compared by Unicode scalar
// values (not UTF-16 code units, not the locale's collation). Case-sensitive.
bool plainStringLess(const QString &a, const QString &b);
// Canonically equivalent texts are equal (compared in NFC).
bool canonicallyEqual(const QString &a, const QString &b);

// The text without spaces of any kind and tabs at either end; line breaks stay.
QString trimmedOfSpaces(QStringView text);
// The text without white space and line breaks at either end; none when there is no text or
// nothing remains.
std::optional<QString> trimmedNonEmpty(const std::optional<QString> &text);

// The key with the largest count in a map from texts to counts; equal counts go to the text first
// in plain string order. None for an empty map.
template <class Map>
std::optional<QString> mostCommonText(const Map &counts)
{
    std::optional<QString> best;
    qint64 bestCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!best || it.value() > bestCount || (it.value() == bestCount && plainStringLess(it.key(), *best))) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

} // namespace sayloom
