#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace sayloom {

// The words of a line's text and their positions, for every feature that cuts or counts words. A
// word is a maximal run of characters that are not white space (line breaks are white space).
// Offsets and indices count user-perceived characters, not bytes or UTF-16 units.
namespace UtteranceSplit {

struct Word {
    int offset = 0; // the character index of the word's first character
    QString word;
    bool operator==(const Word &) const = default;
};

QList<Word> words(const QString &text);
int wordCount(const QString &text);
// The text cut before the character at `index` (clamped to the text), both pieces trimmed.
std::pair<QString, QString> split(const QString &text, qsizetype index);
// Where word position `index` of `count` lies in [start, end], proportionally; `start` when
// there are no words or the span is not positive.
double timeAtWord(qsizetype index, qsizetype count, double start, double end);

} // namespace UtteranceSplit

} // namespace sayloom
