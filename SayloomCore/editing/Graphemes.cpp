#include "editing/Graphemes.h"

#include <QTextBoundaryFinder>

namespace sayloom {

QList<QStringView> graphemes(QStringView text)
{
    QList<QStringView> characters;
    if (text.isEmpty())
        return characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype previous = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype position = finder.position();
        characters.append(text.sliced(previous, position - previous));
        previous = position;
    }
    return characters;
}

char32_t firstCodePoint(QStringView character)
{
    if (character.isEmpty())
        return 0;
    if (character.size() >= 2 && character[0].isHighSurrogate() && character[1].isLowSurrogate())
        return QChar::surrogateToUcs4(character[0], character[1]);
    return character[0].unicode();
}

bool isWhiteSpace(QStringView character)
{
    // QChar::isSpace is exactly White_Space: the separator categories plus U+0009…U+000D and U+0085.
    return !character.isEmpty() && QChar::isSpace(firstCodePoint(character));
}

bool isLetterOrNumber(QStringView character)
{
    return !character.isEmpty() && QChar::isLetterOrNumber(firstCodePoint(character));
}

bool isNumber(QStringView character)
{
    return !character.isEmpty() && QChar::isNumber(firstCodePoint(character));
}

} // namespace sayloom
