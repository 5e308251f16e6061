#pragma once

#include <QList>

#include <optional>

namespace sayloom {

class Utterance;

// Operations over speakers and their lines in a store context. So far only what the archive's
// records need of it.
namespace SpeakerStore {

// A person keeps at most this many voiceprints.
inline constexpr int maxPrintsPerPerson = 6;

// The seconds-weighted mean of the lines' embeddings and the voiced seconds behind it.
struct VoicedEmbedding {
    QList<float> embedding;
    double seconds = 0;
};

// Over the lines with an embedding and a positive length (`end` - `start`, as a 32-bit weight),
// in 32-bit arithmetic: none when no such line exists. A vector longer or shorter than the first
// one adds only over their common positions.
std::optional<VoicedEmbedding> weightedEmbedding(const QList<Utterance> &lines);

} // namespace SpeakerStore

} // namespace sayloom
