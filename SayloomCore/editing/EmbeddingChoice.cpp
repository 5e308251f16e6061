#include "editing/EmbeddingChoice.h"

#include <algorithm>

namespace sayloom {

void WeightedEmbeddingSum::add(const QList<float> &embedding, float weight)
{
    if (!m_started) {
        m_started = true;
        m_sum.reserve(embedding.size());
        for (float value : embedding)
            m_sum.append(value * weight);
    } else {
        const qsizetype common = std::min(m_sum.size(), embedding.size());
        for (qsizetype i = 0; i < common; ++i)
            m_sum[i] += embedding[i] * weight;
    }
    m_totalWeight += weight;
}

QList<float> WeightedEmbeddingSum::mean() const
{
    if (!(m_totalWeight > 0))
        return m_sum;
    QList<float> result = m_sum;
    for (float &value : result)
        value /= m_totalWeight;
    return result;
}

} // namespace sayloom
