#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Tolerant comparisons of people's names with a query: case does not matter, "ё" counts as "е",
// commas count as spaces, and a query matches a name when all its words occur in it.
namespace sayloom::PersonNameQuery {

// Lower-cased (locale-free) with "ё" as "е".
QString folded(const QString &text);
// The folded text split at white space and commas; empty pieces dropped, repeats kept.
QStringList words(const QString &text);
// Every word (already folded) is a substring of the folded text; true for no words.
bool containsAllWords(const QString &text, const QStringList &words);
// Every word of the query occurs in the text; true for a query without words.
bool matches(const QString &text, const QString &query);
// Every word is one of the name's words; true for no words, false for a name without words.
bool containsWholeWords(const QString &name, const QStringList &words);
// Both names have the same words in the same order; false when the first has none.
bool sameName(const QString &a, const QString &b);

// Matches many names against one query, each distinct name (as passed) once.
class Matcher {
public:
    explicit Matcher(QStringList words) : m_words(std::move(words)) {}

    bool matches(const QString &name);
    const QStringList &words() const { return m_words; }
    qsizetype memoSize() const { return m_memo.size(); }

private:
    QStringList m_words;
    QHash<QString, bool> m_memo;
};

} // namespace sayloom::PersonNameQuery
