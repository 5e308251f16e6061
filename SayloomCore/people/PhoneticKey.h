#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Short keys under which spelling variants of one word meet: Cyrillic and Latin letters, "ё" and
// "е" written either way, doubled or dropped letters, different unstressed endings. The search
// index stores the index keys of every token; a query word matches through its query keys.
// "Character" means a user-perceived character (grapheme cluster).
namespace sayloom::PhoneticKey {

inline const QString approximatePrefix = QStringLiteral("≈");
inline const QString loosePrefix = QStringLiteral("≋");

// The Latin skeleton of a lower-case word: no key for an empty word, one of more than 24
// characters or one without a letter.
std::optional<QString> transliterate(const QString &word);
// Up to two trailing Latin vowels removed from keys of 3 or more characters.
QString dropTrailingVowels(const QString &key);
// The base key without Latin vowels, when it has 3 to 6 characters.
std::optional<QString> consonantSkeleton(const QString &key);
// The ASCII word's key by the Latin letter table (vowels silent, c as s, g as j, h as c), when
// the word has 2 to 6 characters and the key 3 to 6.
std::optional<QString> latinKey(const QString &word);
// The least length of a query word's loose keys; none when it gets none.
std::optional<int> looseMinimumLength(const QString &lowerWord, const QString &writtenWord);
// Inserts the lower-case word's index keys into `keys`.
void indexKeys(const QString &lowerWord, QSet<QString> &keys);
// The lower-case word's query keys: the approximate key, then loose keys of at least the minimum length.
QStringList queryKeys(const QString &lowerWord, const QString &writtenWord);

// Convenience forms that lower-case their input first.
std::optional<QString> baseKey(const QString &word);
std::optional<QString> approximateKey(const QString &word);
std::optional<QString> skeletonKey(const QString &word);
QStringList indexKeyList(const QString &word);

} // namespace sayloom::PhoneticKey
