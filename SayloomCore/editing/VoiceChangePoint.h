#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace sayloom {

// Where the voice changes inside one transcript line, whether the change is strong enough to act
// on, and where to cut the line's text; which whole lines carry the wrong voice; and which time
// ranges must be embedded again after lines were cut or relabelled. Pure functions of their
// arguments: they read no store, compute no embeddings and may run on any thread.
//
// A centroid map goes from a voice key to that voice's centroid embedding; it is visited in key
// order, so ties resolve the same way in every run. Distances are `VoiceEmbedding::distance`.
namespace VoiceChangePoint {

// A proposal needs a jump strictly greater than this.
inline constexpr float minJump = 0.6f;
// Each side must be at least this much closer to its own voice than to the other side's voice.
inline constexpr float margin = 0.08f;
// Least summed window length on each side of a change.
inline constexpr double minSideSeconds = 1.0;
// Shortest line (end minus start) that is scanned.
inline constexpr double minLineSeconds = 3.0;
// Least number of windows, and of voices with a centroid, for a scan.
inline constexpr int minWindows = 2;
inline constexpr double windowSeconds = 1.5;
// Distance between the starts of consecutive windows.
inline constexpr double hopSeconds = 0.75;

using CentroidMap = QMap<QString, QList<float>>;

// A stretch of a line with its voice embedding; empty when it could not be computed.
struct Window {
    double start = 0; // seconds from the start of the recording
    double end = 0;
    QList<float> embedding;
    bool operator==(const Window &) const = default;
};

// The strongest admissible change in a line.
struct Scan {
    double time = 0;        // the moment of the change, seconds
    float jump = 0;         // distance between the embeddings of the two windows meeting there
    QString leftSpeaker;    // the centroid nearest to the part before the change
    QString rightSpeaker;   // the centroid nearest to the part after it
    float leftToOwn = 0;    // left part's mean to `leftSpeaker`
    float leftToOther = 0;  // left part's mean to `rightSpeaker`
    float rightToOwn = 0;   // right part's mean to `rightSpeaker`
    float rightToOther = 0; // right part's mean to `leftSpeaker`
    bool operator==(const Scan &) const = default;
};

// A change worth acting on.
struct Proposal {
    double time = 0;
    QString leftSpeaker;
    QString rightSpeaker;
    float jump = 0;
    bool operator==(const Proposal &) const = default;
};

// The result of cutting a line's text: the cut time derived from the character position, and the
// two texts.
struct TextCut {
    double time = 0;
    QString head;
    QString tail;
    bool operator==(const TextCut &) const = default;
};

// One line as input to the centroids and the whole-line relabels.
struct Block {
    QString voice;
    double duration = 0; // seconds
    std::optional<QList<float>> embedding; // absent or empty: the line has none
};

// A line being cut in two: its start, the cut and its end, in seconds.
struct CutLine {
    double start = 0;
    double cut = 0;
    double end = 0;
};

using TimeRange = std::pair<double, double>; // (start, end) in seconds

// Which time ranges to embed again, and where in `ranges` each line's result lies.
struct ReembedLayout {
    QList<TimeRange> ranges;
    QMap<int, int> head;  // line index → position of the part before the cut
    QMap<int, int> tail;  // line index → position of the part after the cut
    QMap<int, int> whole; // line index → position of a line kept whole
};

// The windows into which callers cut a line: none for a line shorter than `minLineSeconds`;
// otherwise starts from the line's start every `hopSeconds` while a start lies more than 0.2 s
// before the line's end, each window `windowSeconds` long or ending with the line.
QList<TimeRange> windowLayout(double start, double end);

// The strongest change between consecutive windows whose two sides each last at least
// `minSideSeconds`; nothing with fewer than 2 usable windows or fewer than 2 centroids.
std::optional<Scan> scan(const QList<Window> &windows, const CentroidMap &centroids, double minSideSeconds);

// The scan as a proposal when its jump exceeds `minJump`, its sides lean to different voices and
// each side leads toward its own voice by at least `margin`.
std::optional<Proposal> proposal(const Scan &scan, float minJump, float margin);
std::optional<Proposal> proposal(const QList<Window> &windows, const CentroidMap &centroids, float minJump,
                                 double minSideSeconds, float margin);

// When both sides of the scan lean to one voice other than the line's current one, that voice.
std::optional<QString> relabelTarget(const Scan &scan, const QString &currentKey);

// Cuts a line's text at the word start nearest to where `cutTime` falls, leaving at least 2 words
// on each side; nothing when that is impossible or the line has no positive length.
std::optional<TextCut> splitText(const QString &text, double start, double end, double cutTime);

// Per-voice weighted mean of the blocks' embeddings (weight: the duration, at least 0.01 s).
CentroidMap centroids(const QList<Block> &blocks);

// Lines whose two halves both lean to one other voice, with that voice's label. `blocks` has one
// entry per line, in line order; `windows` maps a line index to that line's windows; labels that
// `key` maps to one key count as one voice. Never empties a voice (see `limitRelabels`).
QMap<int, QString> wholeLineRelabels(const QList<Block> &blocks, const QMap<int, QList<Window>> &windows,
                                     const std::function<QString(const QString &)> &key, double minSideSeconds);

// The proposals that leave every label at least one line: visited by ascending line index, a
// proposal is taken only while its line's current label has 2 or more lines left.
QMap<int, QString> limitRelabels(const QMap<int, QString> &proposed, const QStringList &labels);

// Heads and tails of the cut lines in index order, then the whole lines in index order.
ReembedLayout reembedLayout(const QMap<int, CutLine> &cutLines, const QMap<int, TimeRange> &wholeLines);

} // namespace VoiceChangePoint

} // namespace sayloom
