#include "recognition/VoiceEmbedding.h"

#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace sayloom::VoiceEmbedding {

float distance(const QList<float> &a, const QList<float> &b)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    if (a.isEmpty() || a.size() != b.size())
        return infinity;
    float dot = 0;
    float normA = 0;
    float normB = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        normA += a[i] * a[i];
        normB += b[i] * b[i];
    }
    float denominator = std::sqrt(normA) * std::sqrt(normB);
    if (!(denominator > 0))
        return infinity;
    return 1.0f - dot / denominator;
}

namespace {

// Running element-wise sum of the vectors of one dimension.
class MeanAccumulator {
public:
    explicit MeanAccumulator(qsizetype dimension) : m_sum(dimension, 0.0f) {}

    void add(const QList<float> &vector)
    {
        if (vector.size() != m_sum.size())
            return;
        for (qsizetype i = 0; i < vector.size(); ++i)
            m_sum[i] += vector[i];
        ++m_count;
    }

    std::optional<QList<float>> mean() const
    {
        if (m_count == 0)
            return std::nullopt;
        QList<float> result = m_sum;
        const float count = float(m_count);
        for (float &value : result)
            value /= count;
        return result;
    }

private:
    QList<float> m_sum;
    qsizetype m_count = 0;
};

// The difference a - b of two vectors of one dimension and its squared norm.
QList<float> difference(const QList<float> &a, const QList<float> &b, float &squaredNorm)
{
    QList<float> result(a.size());
    squaredNorm = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        result[i] = a[i] - b[i];
        squaredNorm += result[i] * result[i];
    }
    return result;
}

} // namespace

std::optional<QList<float>> mean(const QList<QList<float>> &vectors, qsizetype dimension)
{
    MeanAccumulator accumulator(dimension);
    for (const QList<float> &vector : vectors)
        accumulator.add(vector);
    return accumulator.mean();
}

std::optional<QList<float>> center(const QList<QList<QList<float>>> &printSets, qsizetype dimension)
{
    MeanAccumulator accumulator(dimension);
    for (const QList<QList<float>> &prints : printSets) {
        for (const QList<float> &print : prints)
            accumulator.add(print);
    }
    return accumulator.mean();
}

std::optional<float> centeredDistance(const QList<float> &query, const QList<QList<float>> &prints,
                                      const QList<float> &center)
{
    if (query.isEmpty() || center.size() != query.size())
        return std::nullopt;
    const std::optional<QList<float>> m = mean(prints, query.size());
    if (!m)
        return std::nullopt;
    constexpr float smallest = 1e-12f;
    float queryNorm = 0;
    float meanNorm = 0;
    const QList<float> a = difference(query, center, queryNorm);
    const QList<float> b = difference(*m, center, meanNorm);
    if (!(queryNorm > smallest) || !(meanNorm > smallest))
        return std::nullopt;
    return distance(a, b);
}

QByteArray data(const QList<float> &embedding)
{
    QByteArray bytes(embedding.size() * 4, Qt::Uninitialized);
    char *out = bytes.data();
    for (float value : embedding) {
        qToLittleEndian(std::bit_cast<quint32>(value), out);
        out += 4;
    }
    return bytes;
}

QList<float> vector(const QByteArray &bytes)
{
    qsizetype count = bytes.size() / 4;
    QList<float> values;
    values.reserve(count);
    const char *in = bytes.constData();
    for (qsizetype i = 0; i < count; ++i)
        values.append(std::bit_cast<float>(qFromLittleEndian<quint32>(in + 4 * i)));
    return values;
}

} // namespace sayloom::VoiceEmbedding
