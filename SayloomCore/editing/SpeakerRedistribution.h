#pragma once

#include <QList>
#include <QUuid>

#include <optional>
#include <utility>

namespace sayloom {

// Where the lines of a voice removed from a meeting belong: for each line, the remaining voice
// that sounds closest, how close, and whether the choice is clear enough to apply without asking.
// Works on values only; distances are `VoiceEmbedding::distance`.
namespace SpeakerRedistribution {

struct Line {
    QUuid id; // the line (`Utterance`)
    QList<float> embedding; // empty when the line has none
};

struct Candidate {
    QUuid id; // the voice (`Speaker`)
    QList<float> centroid;
};

struct Placement {
    QUuid utteranceID;
    std::optional<QUuid> targetID; // absent when no candidate could be measured
    float distance = 0;            // +infinity without a target
    bool confident = false;
    bool operator==(const Placement &) const = default;
};

// One placement per line, in line order. The nearest candidate is the target (the first of equally
// near ones); it is confident when within `maxDistance` and ahead of the runner-up by at least
// `minMargin`. The meeting page passes 0.3 and 0.03.
QList<Placement> place(const QList<Line> &lines, const QList<Candidate> &candidates, float maxDistance, float minMargin);

// The weighted mean of (embedding, weight) pairs; pairs with an empty embedding or a weight that
// is not above 0 are skipped. Nothing when no pair counts.
std::optional<QList<float>> centroid(const QList<std::pair<QList<float>, double>> &pairs);

} // namespace SpeakerRedistribution

} // namespace sayloom
