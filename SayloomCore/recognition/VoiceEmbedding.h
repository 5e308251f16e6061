#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace sayloom {

// Arithmetic on voice embeddings (vectors of 32-bit floats) and their raw stored form.
namespace VoiceEmbedding {

// Cosine distance 1 - a·b / (|a|·|b|), accumulated in one pass in 32-bit floats. +infinity when
// the dimensions differ, a vector is empty, or the product of the norms is not above 0.
float distance(const QList<float> &a, const QList<float> &b);

// The element-wise mean, in 32-bit floats summed in list order, of the vectors whose dimension is
// `dimension`; the others are skipped. None when no vector has that dimension.
std::optional<QList<float>> mean(const QList<QList<float>> &vectors, qsizetype dimension);
// The gallery centre: the mean of every print of every set at `dimension`, each print counted
// once whatever set it belongs to.
std::optional<QList<float>> center(const QList<QList<QList<float>>> &printSets, qsizetype dimension);
// The cosine distance of (query - center) and (m - center), m being the mean of the prints at the
// query's dimension. None when the centre's dimension differs from the query's, the dimension is
// 0, the prints have no mean, or a centred vector's squared norm is not above 1e-12.
std::optional<float> centeredDistance(const QList<float> &query, const QList<QList<float>> &prints,
                                      const QList<float> &center);

// The raw stored form: the values in order, each a little-endian IEEE 754 binary32, no header.
QByteArray data(const QList<float> &embedding);
// The inverse of `data`: floor(size / 4) values; 1 to 3 trailing bytes are ignored.
QList<float> vector(const QByteArray &bytes);

} // namespace VoiceEmbedding

} // namespace sayloom
