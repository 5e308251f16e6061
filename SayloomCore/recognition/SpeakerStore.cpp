#include "recognition/SpeakerStore.h"

#include "records/Utterance.h"

#include <algorithm>

namespace sayloom::SpeakerStore {

std::optional<VoicedEmbedding> weightedEmbedding(const QList<Utterance> &lines)
{
    QList<float> sum;
    float total = 0;
    for (const Utterance &line : lines) {
        std::optional<QList<float>> vector = line.embeddingVector();
        if (!vector)
            continue;
        double duration = line.end() - line.start();
        float weight = float(duration);
        if (duration < 0 || !(weight > 0))
            continue;
        if (sum.isEmpty()) {
            sum.reserve(vector->size());
            for (float value : *vector)
                sum.append(value * weight);
        } else {
            qsizetype common = std::min(sum.size(), vector->size());
            for (qsizetype i = 0; i < common; ++i)
                sum[i] += (*vector)[i] * weight;
        }
        total += weight;
    }
    if (!(total > 0) || sum.isEmpty())
        return std::nullopt;
    for (float &value : sum)
        value /= total;
    return VoicedEmbedding{sum, double(total)};
}

} // namespace sayloom::SpeakerStore
