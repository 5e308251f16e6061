#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace sayloom {

// The user-perceived characters (extended grapheme clusters) of a text, as views into it: the
// text must outlive the list.
QList<QStringView> graphemes(QStringView text);

// The first code point of a character; 0 for an empty view.
char32_t firstCodePoint(QStringView character);

// Classification of a user-perceived character by its first code point, so that a letter with
// combining marks stays a letter. White space is the Unicode White_Space property, line breaks
// included.
bool isWhiteSpace(QStringView character);
bool isLetterOrNumber(QStringView character);
bool isNumber(QStringView character);

} // namespace sayloom
