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
