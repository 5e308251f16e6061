#pragma once

#include <QStringList>

namespace sayloom {

// The example questions an empty assistant chat offers, one fixed list (deck) per kind of chat,
// and the small window of them a seed picks.
namespace AssistantSuggestions {

enum class Deck { archive, dashboard, person, meeting, project };

// The whole deck in its order.
const QStringList &all(Deck deck);
// `count` questions from position seed mod n (a negative seed counts back from the end), wrapping
// around; the whole deck unrotated when `count` reaches its size. `count` must not be negative.
QStringList suggestions(Deck deck, qint64 seed, qsizetype count = 4);

} // namespace AssistantSuggestions

} // namespace sayloom
