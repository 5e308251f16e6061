#include "calendar/CalendarPeople.h"

#include "foundation/UnicodeText.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::CalendarPeople {
namespace {

bool isTurkicPatronymicMarker(const QString &word)
{
    const QString lower = word.toLower();
    return lower == u"оглы"_s || lower == u"кызы"_s || lower == u"ogly"_s || lower == u"kyzy"_s;
}

// Removes "(…)" and "[…]" (the kinds need not pair) from the first opening character on, until
// there is no opening character or no closing one after it.
QString withoutBrackets(QString text)
{
    while (!text.isEmpty()) {
        qsizetype open = -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'(' || text[i] == u'[') {
                open = i;
                break;
            }
        }
        if (open < 0)
            break;
        qsizetype close = -1;
        for (qsizetype i = open; i < text.size(); ++i) {
            if (text[i] == u')' || text[i] == u']') {
                close = i;
                break;
            }
        }
        if (close < 0)
            break;
        text.remove(open, close - open + 1);
    }
    return text;
}

} // namespace

QString cleanName(const QString &displayName)
{
    QString text = withoutBrackets(displayName);
    text.replace(u',', u' ');
    static const QRegularExpression whitespace(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
    QStringList words = text.split(whitespace, Qt::SkipEmptyParts);

    const auto marker = std::find_if(words.begin(), words.end(), isTurkicPatronymicMarker);
    if (marker != words.end()) {
        const qsizetype index = marker - words.begin();
        if (index == 0)
            words.removeAt(0);
        else
            words.remove(index - 1, 2);
    }

    QStringList withoutPatronymics = words;
    withoutPatronymics.removeIf([](const QString &word) { return isPatronymic(word); });
    if (!withoutPatronymics.isEmpty())
        words = withoutPatronymics;

    const QString result = words.join(u' ');
    return result.isEmpty() ? displayName.trimmed() : result;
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
    if (graphemeCount(lower) < 5)
        return false;
    for (const QString &ending : {u"вич"_s, u"вна"_s, u"ична"_s, u"инична"_s, u"ьич"_s}) {
        if (lower.endsWith(ending))
            return true;
    }
    return false;
}

QStringList nameWordsWithoutPatronymics(const QString &name)
{
    QStringList words = nameTokens(name);
    words.removeIf([](const QString &word) { return isPatronymic(word); });
    return words;
}

bool namesMatch(const QString &a, const QString &b)
{
    QStringList first = nameWordsWithoutPatronymics(a);
    QStringList second = nameWordsWithoutPatronymics(b);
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
            if (graphemeCount(word) > 1)
                ++fullWords;
            continue;
        }
        if (graphemeCount(word) != 1)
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
