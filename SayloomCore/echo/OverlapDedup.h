#pragma once

#include "echo/EchoDedup.h"
#include "echo/EchoParameters.h"
#include "speech/TranscriptSegment.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Cross-talk de-duplication. When two people of the other side talk over each other the diarizer
// can give the same stretch to both voices, and the recogniser writes the same words under each.
// `run` finds overlapping lines of different voices that repeat each other, decides which one is
// the duplicate (by voice when the embeddings allow it, else the shorter line) and cuts the
// repeated words out of it, or removes it whole when too little would remain.
namespace sayloom::OverlapDedup {

enum class Basis { voice, length };
// "voice" or "length".
QString basisText(Basis basis);

struct Line {
    TranscriptSegment segment;
    QString speaker;                          // the voice label
    std::optional<QList<float>> embedding;    // the line's voice embedding
};

struct Removal {
    qsizetype kept = 0;       // index of the line that stays
    qsizetype removed = 0;    // index of the line shortened or removed
    Basis basis = Basis::length;
    bool dropped = false;     // the removed line went whole
    qint64 removedWords = 0;  // words cut; all its words when dropped

    bool operator==(const Removal &) const = default;
};

struct Result {
    QList<std::optional<TranscriptSegment>> segments;   // per input line; none when removed whole
    QList<Removal> removals;                            // in the order they were made
};

// The voice table of one call: per speaker the sum and count of the embeddings of its lines.
struct Voice {
    Voice(const QList<Line> &lines, qint64 minSamples);

    // How much more line x sounds like `speaker` than like its own voice (cosine distance to its
    // own centroid without x, minus the distance to the speaker's centroid); none when either
    // voice has fewer than `minSamples` embedded lines or x has no usable embedding.
    std::optional<float> score(qsizetype line, const QString &speaker) const;

    QList<Line> lines;
    QHash<QString, std::vector<float>> sums;
    QHash<QString, qint64> counts;
    qsizetype dim = 0;
    qint64 minSamples = 0;
};

using Pair = std::pair<qsizetype, qsizetype>;

Result run(const QList<Line> &lines, const Params &params);
// Whether two lines' words repeat each other.
bool linesMatch(const QList<EchoDedup::Word> &a, const QList<EchoDedup::Word> &b, const Params &params);
// Which words of `a` (the line to shorten) repeat `b`.
QList<bool> cutMask(const QList<EchoDedup::Word> &a, const QList<EchoDedup::Word> &b, const Params &params);
// The longest common subsequence of words matching within `window` seconds, as index pairs.
QList<Pair> align(const QList<EchoDedup::Word> &a, const QList<EchoDedup::Word> &b, double window);

} // namespace sayloom::OverlapDedup
