#include "calendar/CalendarPeople.h"

#include <QTextBoundaryFinder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::CalendarPeople {
namespace {

QStringList withoutPatronymics(const QString &name)
{
    QStringList words = nameTokens(name);
    words.removeIf([](const QString &word) { return isPatronymic(word); });
    return words;
}

} // namespace

qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QStringList nameTokens(const QString &name)
{
    const QString lower = name.toLower().replace(u'ё', u'е');
    QStringList words;
    QString word;
    for (const QChar character : lower) {
        if (character.isLetter()) {
            word += character;
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

bool isPatronymic(const QString &word)
{
    const QString lower = word.toLower();
    if (characterCount(lower) < 5)
        return false;
    for (const QString &ending : {u"вич"_s, u"вна"_s, u"ична"_s, u"инична"_s, u"ьич"_s}) {
        if (lower.endsWith(ending))
            return true;
    }
    return false;
}

bool namesMatch(const QString &a, const QString &b)
{
    QStringList first = withoutPatronymics(a);
    QStringList second = withoutPatronymics(b);
    const bool secondShorter = second.size() < first.size();
    const QStringList shorter = secondShorter ? second : first;
    QStringList longer = secondShorter ? first : second;
    if (shorter.isEmpty())
        return false;
    int fullWords = 0;
    for (const QString &word : shorter) {
        const qsizetype equal = longer.indexOf(word);
        if (equal >= 0) {
            longer.removeAt(equal);
            if (characterCount(word) > 1)
                ++fullWords;
            continue;
        }
        if (characterCount(word) != 1)
            return false;
        // An initial: the first remaining word that begins with it.
        const auto initial = std::find_if(longer.begin(), longer.end(),
                                          [&word](const QString &other) { return other.startsWith(word); });
        if (initial == longer.end())
            return false;
        longer.erase(initial);
    }
    return fullWords >= 2;
}

} // namespace sayloom::CalendarPeople
