#pragma once

#include <QList>
#include <QMap>
#include <QUuid>

#include <optional>

namespace sayloom {

// Pre-assignment of the lines taking part in a voice split to the lanes (target people) of the
// split sheet, by voice. Distances are `VoiceEmbedding::distance`.
namespace SplitEditing {

struct Member {
    int index = 0;
    std::optional<QList<float>> embedding;
};

struct Lane {
    QUuid id;
    QList<QList<float>> prints; // the lane's voiceprint embeddings
};

// For each member, the lane whose mean print is nearest when it lies within `maxDistance` and
// ahead of the runner-up by at least `minMargin`; members without a clear winner get no entry.
// Empty with fewer than 2 lanes. The meeting page passes 0.3 and 0.03.
QMap<int, QUuid> suggestLanes(const QList<Member> &members, const QList<Lane> &lanes, float maxDistance, float minMargin);

} // namespace SplitEditing

} // namespace sayloom
