#pragma once

#include "foundation/Date.h"

#include <QCollator>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <functional>

namespace sayloom {

class Speaker;
class Utterance;

// The orderings of the meeting page's lists. Every sort is stable and in place: elements whose
// keys compare equal keep their relative order. Names compare in Russian, ignoring letter case.
namespace MeetingPageOrderings {

// The collator of names: Russian, case-insensitive.
const QCollator &nameCollator();
// A before B only when the collator answers ascending order.
bool nameBefore(const QString &a, const QString &b);

// Speakers holding a palette slot first, then by first appearance (absent: last), then id text.
void sortParticipantsForColours(QList<Speaker> &speakers, const QHash<QUuid, int> &firstAppearance);
// Most words first (absent: 0), then id text.
void sortParticipantsByWords(QList<Speaker> &speakers, const QHash<QUuid, int> &words);
void sortSpeakersByName(QList<Speaker> &speakers);
void sortLinesByStart(QList<Utterance> &lines);
// Longest first; a line ending before its start has a negative length and goes last.
void sortLinesByLength(QList<Utterance> &lines);
void sortIDs(QList<QUuid> &ids);

// Any values with a `name` field (review card destinations, redistribution targets).
template <class T>
void sortOptionsByName(QList<T> &options)
{
    std::stable_sort(options.begin(), options.end(), [](const T &a, const T &b) { return nameBefore(a.name, b.name); });
}
// Records or values by a number (bookmarks and screenshots by `offset`, lines by `start`).
template <class T>
void sortByDouble(QList<T> &elements, const std::function<double(const T &)> &key)
{
    std::stable_sort(elements.begin(), elements.end(), [&key](const T &a, const T &b) { return key(a) < key(b); });
}
template <class T>
void sortByOffset(QList<T> &marks)
{
    sortByDouble<T>(marks, [](const T &mark) { return mark.offset(); });
}
// Oldest first (bookmarks, scenario results).
template <class T>
void sortByCreationDate(QList<T> &records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const T &a, const T &b) { return a.createdAt().secondsSince1970() < b.createdAt().secondsSince1970(); });
}
// By `start` (similar-voice candidates).
template <class T>
void sortByStartField(QList<T> &items)
{
    std::stable_sort(items.begin(), items.end(), [](const T &a, const T &b) { return a.start < b.start; });
}
// By `id`, the running number (split tokens).
template <class T>
void sortByNumber(QList<T> &items)
{
    std::stable_sort(items.begin(), items.end(), [](const T &a, const T &b) { return a.id < b.id; });
}

} // namespace MeetingPageOrderings

} // namespace sayloom
