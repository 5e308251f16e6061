#pragma once

#include <QString>
#include <QStringView>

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

} // namespace sayloom
