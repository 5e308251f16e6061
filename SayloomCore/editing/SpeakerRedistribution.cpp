#include "editing/SpeakerRedistribution.h"

#include "editing/EmbeddingChoice.h"
#include "recognition/VoiceEmbedding.h"

#include <cmath>
#include <limits>

namespace sayloom::SpeakerRedistribution {

QList<Placement> place(const QList<Line> &lines, const QList<Candidate> &candidates, float maxDistance, float minMargin)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    QList<Placement> placements;
    placements.reserve(lines.size());
    for (const Line &line : lines) {
        if (line.embedding.isEmpty()) {
            placements.append({line.id, std::nullopt, infinity, false});
            continue;
        }
        NearestChoice choice;
        for (qsizetype i = 0; i < candidates.size(); ++i)
            choice.offer(i, VoiceEmbedding::distance(line.embedding, candidates[i].centroid));
        if (!choice.best) {
            placements.append({line.id, std::nullopt, infinity, false});
            continue;
        }
        placements.append({line.id, candidates[*choice.best].id, choice.bestDistance, choice.isClear(maxDistance, minMargin)});
    }
    return placements;
}

std::optional<QList<float>> centroid(const QList<std::pair<QList<float>, double>> &pairs)
{
    WeightedEmbeddingSum sum;
    for (const auto &[embedding, weight] : pairs) {
        if (embedding.isEmpty() || std::isnan(weight) || weight < 0 || !(float(weight) > 0))
            continue;
        sum.add(embedding, float(weight));
    }
    if (!(sum.totalWeight() > 0) || sum.isEmpty())
        return std::nullopt;
    return sum.mean();
}

} // namespace sayloom::SpeakerRedistribution
