#include "echo/EnvelopeMath.h"

#include "echo/FarEcho.h"

#include <algorithm>
#include <cmath>

namespace sayloom::EnvelopeMath {

float pearson(const float *a, const float *b, qint64 length)
{
    return pearson(a, windowSums(a, length), b, windowSums(b, length), length);
}

WindowSums windowSums(const float *values, qint64 length)
{
    constexpr int lanes = 8;
    float sum[lanes] = {}, squares[lanes] = {};
    qint64 i = 0;
    for (; i + lanes <= length; i += lanes) {
        for (int lane = 0; lane < lanes; ++lane) {
            sum[lane] += values[i + lane];
            squares[lane] += values[i + lane] * values[i + lane];
        }
    }
    for (; i < length; ++i) {
        sum[0] += values[i];
        squares[0] += values[i] * values[i];
    }
    WindowSums result;
    for (int lane = 0; lane < lanes; ++lane) {
        result.sum += sum[lane];
        result.squares += squares[lane];
    }
    return result;
}

float pearson(const float *a, const WindowSums &aSums, const float *b, const WindowSums &bSums, qint64 length)
{
    constexpr int lanes = 8;
    float products[lanes] = {};
    qint64 i = 0;
    for (; i + lanes <= length; i += lanes)
        for (int lane = 0; lane < lanes; ++lane)
            products[lane] += a[i + lane] * b[i + lane];
    for (; i < length; ++i)
        products[0] += a[i] * b[i];
    float sumAB = 0;
    for (float value : products)
        sumAB += value;
    const float n = static_cast<float>(length);
    const float meanA = aSums.sum / n;
    const float meanB = bSums.sum / n;
    const float varianceA = aSums.squares - n * meanA * meanA;
    const float varianceB = bSums.squares - n * meanB * meanB;
    if (varianceA > 1e-6f && varianceB > 1e-6f)
        return (sumAB - n * meanA * meanB) / std::sqrt(varianceA * varianceB);
    return 0.0f;
}

LagCorrelator::LagCorrelator(const std::vector<float> &fixed, const std::vector<float> &moving, qint64 movingFrom,
                             qint64 movingTo)
    : m_fixed(fixed), m_moving(moving)
{
    const qint64 size = static_cast<qint64>(moving.size());
    m_from = std::clamp<qint64>(movingFrom, 0, size);
    const qint64 to = std::clamp<qint64>(movingTo, m_from, size);
    m_sums.assign(size_t(to - m_from + 1), 0.0);
    m_squares.assign(size_t(to - m_from + 1), 0.0);
    for (qint64 i = m_from; i < to; ++i) {
        const double value = moving[size_t(i)];
        m_sums[size_t(i - m_from + 1)] = m_sums[size_t(i - m_from)] + value;
        m_squares[size_t(i - m_from + 1)] = m_squares[size_t(i - m_from)] + value * value;
    }
}

void LagCorrelator::setWindow(qint64 fixedStart, qint64 length)
{
    m_start = fixedStart;
    m_length = length;
    m_fits = length > 1 && fixedStart >= 0 && fixedStart <= static_cast<qint64>(m_fixed.size()) - length;
    if (m_fits)
        m_window = windowSums(m_fixed.data() + fixedStart, length);
}

float LagCorrelator::at(qint64 movingStart) const
{
    if (!m_fits || movingStart < 0 || movingStart > static_cast<qint64>(m_moving.size()) - m_length)
        return 0.0f;
    WindowSums moving;
    const qint64 first = movingStart - m_from;
    if (first >= 0 && first + m_length < qint64(m_sums.size()))
        moving = {static_cast<float>(m_sums[first + m_length] - m_sums[first]),
                  static_cast<float>(m_squares[first + m_length] - m_squares[first])};
    else
        moving = windowSums(m_moving.data() + movingStart, m_length);
    return pearson(m_fixed.data() + m_start, m_window, m_moving.data() + movingStart, moving, m_length);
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
