#pragma once

#include "echo/EchoParameters.h"
#include "speech/TranscriptSegment.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// Text-level echo removal. Without headphones the other side's voices come out of the
// loudspeakers and leak into the microphone, so the owner's transcript repeats words the other
// side said. These pure functions split both tracks' segments into timed words, find microphone
// words that repeat system words at about the same moment (shifted by a lag), and remove, trim or
// keep each microphone segment. Time convention: a microphone word at t echoes a system word at s
// when t ≈ s + lag; a positive lag means the microphone copy comes later.
//
// A long word has a normalised form of more than 4 characters; a content word one of at least
// `contentWordLength` characters. Characters are user-perceived characters (grapheme clusters).
namespace sayloom::EchoDedup {

struct Word {
    QString raw;                  // the token as written
    QString norm;                 // normalised, never empty
    std::optional<QString> stem;  // phonetic stem; none under 4 characters or without a key
    double time = 0;              // estimated middle of the word, seconds of the track

    bool operator==(const Word &) const = default;
};

struct Result {
    QList<TranscriptSegment> segments;   // cleaned microphone segments in input order
    double lag = 0;
    double echoShare = 0;                // 0 when not computed
    qint64 removedWords = 0;             // every word of a dropped segment counts
    qint64 droppedSegments = 0;
    qint64 trimmedSegments = 0;
};

// One window of the gated variant.
struct WindowVerdict {
    double start = 0;
    double end = 0;
    qint64 probes = 0;   // long system words with start <= time < end
    qint64 hits = 0;     // of them repeated in the microphone transcript
    bool triggered = false;

    double echoShare() const { return probes > 0 ? double(hits) / double(probes) : 0.0; }
    bool operator==(const WindowVerdict &) const = default;
};

struct GatedResult {
    QList<TranscriptSegment> segments;   // all microphone segments after cleaning, sorted by start
    double lag = 0;
    QList<WindowVerdict> windows;
    qint64 removedWords = 0;
    qint64 droppedSegments = 0;
    qint64 trimmedSegments = 0;

    QList<WindowVerdict> triggeredWindows() const;
};

// For each microphone word, the index of the system word it is aligned with.
using Alignment = QList<std::optional<qsizetype>>;
// A caller's verdict on a triggered window.
using Confirmation = std::function<bool(const WindowVerdict &)>;

// --- Words -----------------------------------------------------------------------------------------

// Lower case, "ё" as "е", only letters, marks and digits kept.
QString normalize(const QString &text);
// The words of one segment, each token placed at an equal share of [start, end]; a token that
// normalises to nothing yields no word but keeps its time slot.
QList<Word> words(const QString &text, double start, double end);
// The words whose norm has more than 4 characters, sorted by time (stable).
QList<Word> longWords(const QList<Word> &words);
// Equal norms, or equal stems when both have one.
bool wordsMatch(const Word &a, const Word &b);
// The length of a normalised word in characters.
qsizetype characterCount(const QString &norm);

// --- Whole tracks ----------------------------------------------------------------------------------

// Cleans the microphone segments against the system segments; the lag is estimated from the
// words when none is given.
Result apply(const QList<TranscriptSegment> &mic, const QList<TranscriptSegment> &system, const Params &params,
             std::optional<double> lag = std::nullopt);
// The lag voted by repeated long words within ±maxLag, in steps of 0.1 s; 0 when there are fewer
// than 10 pairs or the vote is scattered.
double estimateLag(const QList<Word> &mic, const QList<Word> &system, double maxLag);
// (hits, probes): the probes are the system's long words, a hit one repeated by a long microphone
// word within the window around its time + lag. Both lists sorted by time.
std::pair<qint64, qint64> probeCounts(const QList<Word> &micLongWords, const QList<Word> &systemWords, double lag,
                                      double window);
// hits ÷ probes over all words, 0 without probes.
double echoShare(const QList<Word> &mic, const QList<Word> &system, double lag, double window);
// The longest common subsequence of matching words within the window (after the lag).
Alignment align(const QList<Word> &mic, const QList<Word> &system, double lag, double window);
QList<bool> matchMask(const QList<Word> &mic, const QList<Word> &system, double lag, double window);
// The microphone words moved onto their aligned system words (plus the lag), the others
// interpolated between the anchors or shifted with the nearest one.
QList<Word> retime(const QList<Word> &mic, const Alignment &alignment, const QList<Word> &system, double lag);
// Which words go: runs of aligned words (gaps of up to `maxGapInRun`) with at least `minRun`
// aligned words and a content word, from their first aligned word to their last.
QList<bool> removalMask(const QList<bool> &aligned, const QList<Word> &words, const Params &params);
// The cleaning step over given segments, their word lists and all system words sorted by time.
Result clean(const QList<TranscriptSegment> &micSegments, const QList<QList<Word>> &micWords,
             const QList<Word> &systemWords, const Params &params, std::optional<double> echoShare, double lag);

// --- Windows confirmed by the caller ---------------------------------------------------------------

// The verdicts of the windows of `detector.windowLength` over the timeline (a tail shorter than
// half a window joins the window before it), and the word lag.
std::pair<QList<WindowVerdict>, double> detectWindows(const QList<Word> &micWords, const QList<Word> &systemWords,
                                                      const Params &params, const DetectorParams &detector);
// Whether [start, end] overlaps a triggered window (a zero-length span at a window's start does).
bool overlapsTriggered(double start, double end, const QList<WindowVerdict> &windows);
// Cleans only the microphone segments that overlap a triggered window; `confirm`, when given, is
// asked once per triggered window, in order, and its answer decides.
GatedResult applyGated(const QList<TranscriptSegment> &mic, const QList<TranscriptSegment> &system,
                       const Params &params, const DetectorParams &detector, const Confirmation &confirm = {});

} // namespace sayloom::EchoDedup
