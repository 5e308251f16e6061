#include "echo/EnvelopeMath.h"

#include "echo/FarEcho.h"

#include <algorithm>
#include <cmath>

namespace sayloom::EnvelopeMath {

float pearson(const float *a, const float *b, qint64 length)
{
    float sumA = 0, sumB = 0, sumAB = 0, sumAA = 0, sumBB = 0;
    for (qint64 i = 0; i < length; ++i) {
        sumA += a[i];
        sumB += b[i];
        sumAB += a[i] * b[i];
        sumAA += a[i] * a[i];
        sumBB += b[i] * b[i];
    }
    const float n = static_cast<float>(length);
    const float meanA = sumA / n;
    const float meanB = sumB / n;
    const float varianceA = sumAA - n * meanA * meanA;
    const float varianceB = sumBB - n * meanB * meanB;
    if (varianceA > 1e-6f && varianceB > 1e-6f)
        return (sumAB - n * meanA * meanB) / std::sqrt(varianceA * varianceB);
    return 0.0f;
}

ActiveCounts::ActiveCounts(const std::vector<std::uint8_t> &active) : m_prefix(active.size() + 1, 0)
{
    for (size_t i = 0; i < active.size(); ++i)
        m_prefix[i + 1] = m_prefix[i] + (active[i] ? 1 : 0);
}

qint64 ActiveCounts::count(qint64 from, qint64 to) const
{
    const qint64 size = static_cast<qint64>(m_prefix.size()) - 1;
    from = std::clamp<qint64>(from, 0, size);
    to = std::clamp<qint64>(to, 0, size);
    return to > from ? m_prefix[to] - m_prefix[from] : 0;
}

std::optional<std::pair<qint64, qint64>> winningBin(const QMap<qint64, qint64> &votes)
{
    std::optional<std::pair<qint64, qint64>> best;
    // Ascending keys: a later bin replaces the best only with a strictly higher score.
    for (auto it = votes.cbegin(); it != votes.cend(); ++it) {
        const qint64 bin = it.key();
        const qint64 score = it.value() + votes.value(bin - 1, 0) + votes.value(bin + 1, 0);
        if (!best || score > best->second)
            best = std::pair(bin, score);
    }
    return best;
}

QCoro::Task<std::optional<EnvelopePair>> loadEnvelopes(QString micPath, QString systemPath, double frame)
{
    EnvelopePair pair;
    try {
        pair.mic = co_await FarEcho::loadEnvelope(micPath, frame);
        if (pair.mic.empty())
            co_return std::optional<EnvelopePair>();
        pair.system = co_await FarEcho::loadEnvelope(systemPath, frame);
        if (pair.system.empty())
            co_return std::optional<EnvelopePair>();
    } catch (...) {
        // A track that cannot be opened: nothing to compare.
        co_return std::optional<EnvelopePair>();
    }
    co_return std::optional<EnvelopePair>(std::move(pair));
}

} // namespace sayloom::EnvelopeMath
