#pragma once

#include "recognition/Voiceprint.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace sayloom {

// A person's bounded list of voiceprints (oldest first) and its packed stored form
// (`Speaker::voiceprintBlob`). All integers and floats are little-endian 32-bit values.
//
// Marked form (written): 0xFFFFFFFF, version 2, print count, dimension; then per print the 16
// bytes of its meeting UUID (zeros for none) and `dimension` floats.
// Old unmarked form (read; written only by `encodeLegacy`): print count, dimension, then the
// floats of every print; its prints have no meeting id.
//
// Reading never fails and never reads past the end: data shorter than its header, counts below 1,
// and data shorter than the header promises (also when the promised size overflows) give an
// empty list, never a partial one.
namespace VoiceprintStore {

// The prints without an empty vector and of the first remaining print's dimension, in the marked
// form; none when no print remains.
std::optional<QByteArray> encode(const QList<Voiceprint> &prints);
QList<Voiceprint> decode(const std::optional<QByteArray> &data);
// The print count of the header, checked as `decode` checks it, without reading the floats.
int count(const std::optional<QByteArray> &data);

// The vectors of `decode`, without the meeting ids.
QList<QList<float>> decodeVectors(const std::optional<QByteArray> &data);
// The old unmarked form of the non-empty vectors of the first one's dimension; none when none remains.
std::optional<QByteArray> encodeLegacy(const QList<QList<float>> &vectors);

// One print per meeting: a print without a vector or without a meeting id leaves the list as it is;
// otherwise the prints of that meeting are replaced by the new one at the end, and the oldest
// are dropped until at most `limit` remain.
QList<Voiceprint> adding(const Voiceprint &print, const QList<Voiceprint> &list, int limit);
// Appends the print unless one of the same dimension lies at cosine distance below 0.05 from it,
// then drops the oldest until at most `limit` remain. An empty vector leaves the list as it is.
QList<Voiceprint> merging(const Voiceprint &print, const QList<Voiceprint> &list, int limit);
// The same near-duplicate rule over bare vectors.
QList<QList<float>> mergingEmbedding(const QList<float> &embedding, const QList<QList<float>> &list, int limit);

inline constexpr float nearDuplicateDistance = 0.05f;

} // namespace VoiceprintStore

} // namespace sayloom
