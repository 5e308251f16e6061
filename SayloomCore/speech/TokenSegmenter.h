#pragma once

#include "speech/TranscriptSegment.h"

#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

// Cuts a recogniser's timed token stream into transcript segments at pauses and sentence ends, and
// regroups tokens into single words. Token texts follow the word-piece convention: a token that
// begins a word starts with "▁" (U+2581) or a plain space.
namespace TokenSegmenter {

struct Token {
    QString text;
    int id = 0;           // not used here
    double start = 0;     // seconds from the beginning of the audio handed to the recogniser
    double end = 0;
    float confidence = 0; // not used here
};

inline constexpr double pauseGap = 0.6;   // seconds of silence between two tokens that end a segment

// The characters that end a sentence: . ! ? …
const QList<QChar> &sentenceEnds();

// The text of a run of tokens: word markers become spaces, white space is collapsed and trimmed.
QString joinTokens(const QList<Token> &tokens);

// Segments of a recognised stretch that begins at `offset` on the meeting's timeline. Without
// tokens (or when no run holds a letter or a number) the whole trimmed text becomes one segment
// from `offset` to `offset + duration`.
QList<TranscriptSegment> segment(const std::optional<QList<Token>> &tokens, const QString &text,
                                 double duration, double offset);

// One segment per word, times shifted by `offset`.
QList<TranscriptSegment> words(const std::optional<QList<Token>> &tokens, double offset);

} // namespace TokenSegmenter

} // namespace sayloom
