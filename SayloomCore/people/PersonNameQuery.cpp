#include "people/PersonNameQuery.h"

#include <QSet>

#include <algorithm>

namespace sayloom::PersonNameQuery {

QString folded(const QString &text)
{
    return text.toLower().replace(u'ё', u'е');
}

QStringList words(const QString &text)
{
    QStringList result;
    QString word;
    for (const QChar character : folded(text)) {
        if (character.isSpace() || character == u',') {
            if (!word.isEmpty())
                result.append(std::exchange(word, QString()));
        } else {
            word += character;
        }
    }
    if (!word.isEmpty())
        result.append(word);
    return result;
}

bool containsAllWords(const QString &text, const QStringList &words)
{
    if (words.isEmpty())
        return true;
    const QString haystack = folded(text);
    return std::all_of(words.cbegin(), words.cend(), [&](const QString &word) { return haystack.contains(word); });
}

bool matches(const QString &text, const QString &query)
{
    return containsAllWords(text, words(query));
}

bool containsWholeWords(const QString &name, const QStringList &words)
{
    if (words.isEmpty())
        return true;
    const QStringList own = PersonNameQuery::words(name);
    if (own.isEmpty())
        return false;
    const QSet<QString> set(own.cbegin(), own.cend());
    return std::all_of(words.cbegin(), words.cend(), [&](const QString &word) { return set.contains(word); });
}

bool sameName(const QString &a, const QString &b)
{
    const QStringList first = words(a);
    return !first.isEmpty() && first == words(b);
}

bool Matcher::matches(const QString &name)
{
    const auto known = m_memo.constFind(name);
    if (known != m_memo.cend())
        return *known;
    const bool result = containsAllWords(name, m_words);
    m_memo.insert(name, result);
    return result;
}

} // namespace sayloom::PersonNameQuery
