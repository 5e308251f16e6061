#pragma once

#include <QList>

#include <cmath>
#include <limits>
#include <optional>

namespace sayloom {

// A running weighted sum of voice embeddings. The first embedding added fixes the length of the
// sum; later ones add only their elements below the shorter of the two lengths.
class WeightedEmbeddingSum {
public:
    // Callers skip empty embeddings and decide which weights count.
    void add(const QList<float> &embedding, float weight);

    bool isEmpty() const { return m_sum.isEmpty(); }
    float totalWeight() const { return m_totalWeight; }
    // The sum divided by the total weight when that is above 0, else the sum as it is.
    QList<float> mean() const;

private:
    QList<float> m_sum;
    float m_totalWeight = 0;
    bool m_started = false;
};

// The nearest and the runner-up of candidates offered one by one, by index. A distance that is
// infinite or not a number is ignored; of equally near candidates the first offered stays the
// best and the runner-up then equals it.
struct NearestChoice {
    std::optional<qsizetype> best;
    float bestDistance = std::numeric_limits<float>::infinity();
    float runnerUp = std::numeric_limits<float>::infinity();

    void offer(qsizetype index, float distance)
    {
        if (!std::isfinite(distance))
            return;
        if (distance < bestDistance) {
            runnerUp = bestDistance;
            bestDistance = distance;
            best = index;
        } else if (distance < runnerUp) {
            runnerUp = distance;
        }
    }

    // A best that lies within `maxDistance` and ahead of the runner-up by at least `minMargin`.
    // With a single candidate the runner-up is +infinity, so only the distance decides.
    bool isClear(float maxDistance, float minMargin) const
    {
        return best && runnerUp - bestDistance >= minMargin && bestDistance <= maxDistance;
    }
};

} // namespace sayloom
