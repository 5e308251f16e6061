#include "recognition/SimilarVoiceSuggestions.h"

#include "recognition/VoiceEmbedding.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace sayloom::SimilarVoiceSuggestions {

namespace {

struct Group {
    int count = 0;
    float weight = 0;
    QList<float> sum;
};

bool hasNorm(const QList<float> &vector)
{
    float squares = 0;
    for (float value : vector)
        squares += value * value;
    return squares > 0;
}

} // namespace

QList<Suggestion> suggestions(const QUuid &targetSpeakerID, const QList<Sample> &samples)
{
    const auto firstVoiced = std::find_if(samples.cbegin(), samples.cend(), [](const Sample &sample) { return !sample.embedding.isEmpty(); });
    if (firstVoiced == samples.cend())
        return {};
    const qsizetype dimension = firstVoiced->embedding.size();

    QHash<QUuid, Group> groups;
    for (const Sample &sample : samples) {
        const float weight = float(sample.duration);
        if (sample.embedding.size() != dimension || sample.duration < 0 || !(weight > 0))
            continue;
        Group &group = groups[sample.speakerID];
        if (group.sum.isEmpty())
            group.sum = QList<float>(dimension, 0.0f);
        for (qsizetype i = 0; i < dimension; ++i)
            group.sum[i] += sample.embedding[i] * weight;
        group.weight += weight;
        ++group.count;
    }
    const auto target = groups.constFind(targetSpeakerID);
    if (target == groups.cend() || target->sum.isEmpty() || !(target->weight > 0))
        return {};
    QList<float> centroid = target->sum;
    for (float &value : centroid)
        value /= target->weight;
    const bool centroidHasNorm = hasNorm(centroid);

    QList<Suggestion> found;
    for (const Sample &sample : samples) {
        if (sample.speakerID == targetSpeakerID || sample.embedding.size() != dimension)
            continue;
        if (!centroidHasNorm || !hasNorm(sample.embedding))
            continue;
        const float distance = VoiceEmbedding::distance(sample.embedding, centroid);
        if (!std::isfinite(distance) || distance > maxDistance)
            continue;
        const auto own = groups.constFind(sample.speakerID);
        bool suggested = false;
        if (own != groups.cend() && own->count >= 3 && !own->sum.isEmpty()) {
            const float weight = float(std::max(0.0, sample.duration));
            const float rest = own->weight - weight;
            if (!(rest > 0))
                continue;
            QList<float> without(dimension);
            for (qsizetype i = 0; i < dimension; ++i)
                without[i] = (own->sum[i] - sample.embedding[i] * weight) / rest;
            suggested = distance + margin < VoiceEmbedding::distance(sample.embedding, without);
        } else {
            suggested = distance < smallGroupDistance;
        }
        if (suggested)
            found.append({sample.id, sample.speakerID, distance});
    }
    std::stable_sort(found.begin(), found.end(), [](const Suggestion &a, const Suggestion &b) {
        return a.distanceToTarget < b.distanceToTarget;
    });
    return found;
}

} // namespace sayloom::SimilarVoiceSuggestions
