#pragma once

#include "speech/TranscriptSegment.h"

#include <QList>
#include <QtGlobal>

// Scores one transcript of the owner's microphone track word by word against the owner's
// reference transcript (what the owner really said) and the system track's transcript (what the
// other side said): how many of the owner's words survive, how many of the other side's words
// leaked in, and how many other words appeared. Words and their match rule are those of the text
// echo clean-up (`EchoDedup::words`, `EchoDedup::wordsMatch`). Pure computation.
namespace sayloom::EchoMetrics {

// Reference words within this many seconds of a scored word can pair with it; system words
// within it explain it as echo.
inline constexpr double pairingWindow = 2.5;
// An unmatched word this close to a reference word is the owner's word, garbled.
inline constexpr double churnWindow = 1.0;

struct Score {
    qint64 goldWords = 0;     // words of the reference transcript
    qint64 systemWords = 0;   // words of the system transcript
    qint64 outputWords = 0;   // words of the scored transcript
    qint64 ownerKept = 0;     // scored words paired with a reference word
    qint64 echoLeak = 0;      // unpaired scored words repeating a system word nearby
    qint64 otherLeak = 0;     // scored words matching nothing, no reference word within 1 s
    qint64 ownerChurn = 0;    // scored words matching nothing, a reference word within 1 s

    bool operator==(const Score &) const = default;
    Score &operator+=(const Score &other);

    // ownerKept ÷ goldWords × 100; 100 without reference words.
    double ownerKeptPercent() const;
    // (echoLeak + otherLeak) ÷ systemWords × 100; 0 without system words.
    double extraPer100() const;
    // echoLeak ÷ systemWords × 100; 0 without system words.
    double exactPer100() const;
    // otherLeak ÷ systemWords × 100; 0 without system words.
    double distortedPer100() const;
};

Score score(const QList<TranscriptSegment> &output, const QList<TranscriptSegment> &gold,
            const QList<TranscriptSegment> &system);

} // namespace sayloom::EchoMetrics
