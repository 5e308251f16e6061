#pragma once

#include <QByteArray>
#include <QList>

namespace sayloom {

// Arithmetic on voice embeddings (vectors of 32-bit floats) and their raw stored form.
namespace VoiceEmbedding {

// Cosine distance 1 - a·b / (|a|·|b|), accumulated in one pass in 32-bit floats. +infinity when
// the dimensions differ, a vector is empty, or the product of the norms is not above 0.
float distance(const QList<float> &a, const QList<float> &b);

// The raw stored form: the values in order, each a little-endian IEEE 754 binary32, no header.
QByteArray data(const QList<float> &embedding);
// The inverse of `data`: floor(size / 4) values; 1 to 3 trailing bytes are ignored.
QList<float> vector(const QByteArray &bytes);

} // namespace VoiceEmbedding

} // namespace sayloom
