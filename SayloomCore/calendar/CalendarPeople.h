#pragma once

#include <QString>
#include <QStringList>

// How the calendar, the call applications and the people directory write one person's name, and
// whether two written forms denote the same person. (So far the word-level comparisons and the
// cleaning of display names; the invitees and the attachment of a voice to an invitee come with
// calendar linking.)
namespace sayloom::CalendarPeople {

// The person's name inside a calendar display name: bracketed parts, commas, a Turkic patronymic
// pair ("оглы", "кызы") and Russian patronymics left out; the trimmed input when nothing remains.
QString cleanName(const QString &displayName);
// The words of a name: lower-cased, "ё" as "е", split at every character that is not a letter.
QStringList nameTokens(const QString &name);
// A lower-cased word of at least 5 characters ending in "вич", "вна", "ична", "инична" or "ьич".
bool isPatronymic(const QString &word);
// `nameTokens` without the patronymics.
QStringList nameWordsWithoutPatronymics(const QString &name);
// Whether the two names denote one person: every word of the shorter word list (the first one's
// when both are as long), patronymics left out, is found in the other list, either equal or as an
// initial, each word there used once, and at least two equal words of two or more letters match.
bool namesMatch(const QString &a, const QString &b);

} // namespace sayloom::CalendarPeople
