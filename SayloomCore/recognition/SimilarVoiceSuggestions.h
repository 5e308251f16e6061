#pragma once

#include <QList>
#include <QUuid>

namespace sayloom {

// Lines of one meeting, now given to other participants, whose voice is close to a chosen
// participant's voice and clearly closer to it than to their own participant's voice.
namespace SimilarVoiceSuggestions {

struct Sample {
    QUuid id;              // the line
    QUuid speakerID;       // its present participant
    QList<float> embedding;
    double duration = 0;   // seconds
};

struct Suggestion {
    QUuid utteranceID;
    QUuid currentSpeakerID;
    float distanceToTarget = 0;
    bool operator==(const Suggestion &) const = default;
};

inline constexpr float margin = 0.05f;
inline constexpr float maxDistance = 0.4f;
inline constexpr float smallGroupDistance = 0.25f;

// Nearest first; equal distances keep the samples' order.
QList<Suggestion> suggestions(const QUuid &targetSpeakerID, const QList<Sample> &samples);

} // namespace SimilarVoiceSuggestions

} // namespace sayloom
