#pragma once

#include <QList>
#include <QUuid>

#include <optional>

namespace sayloom {

// The places of one meeting where speaker recognition deserves a second look, most telling first:
// lines that sound like another participant, named participants recognised only with a shaky
// distance, and unnamed voices that spoke long enough to be worth naming. Pure, any thread.
namespace RecognitionReview {

inline constexpr float shakyDistanceFloor = 0.25f;    // shaky only above this
inline constexpr float shakyDistanceCeiling = 0.4f;   // and at most this
inline constexpr double minimumUnnamedSpeech = 5.0;   // seconds

// One doubtful line.
struct Doubt {
    QUuid utteranceID;
    QUuid currentSpeakerID;
    QUuid suggestedSpeakerID;
    float gap = 0;  // distance to the current speaker minus distance to the suggested one
    bool operator==(const Doubt &) const = default;
};

// One speaker of the meeting, in the order the speakers first speak.
struct SpeakerMeta {
    QUuid id;
    bool isNamed = false;
    bool isLocalUser = false;
    std::optional<float> recognitionDistance;
    double totalSpeech = 0;  // seconds
    bool operator==(const SpeakerMeta &) const = default;
};

enum class Kind { voiceMismatch, shakyRecognition, unnamedCluster };

struct Item {
    Kind kind = Kind::voiceMismatch;
    QUuid subjectSpeakerID;
    std::optional<QUuid> suggestedSpeakerID;  // for voice mismatches
    QList<QUuid> utteranceIDs;                // for voice mismatches, in the order of the doubts
    float score = 0;                          // larger first
    bool operator==(const Item &) const = default;
};

// Mismatches (one per pair of speakers, by their largest gap), then shaky recognitions, then
// unnamed voices; the owner is never a subject, nor a party of a mismatch.
QList<Item> build(const QList<Doubt> &doubts, const QList<SpeakerMeta> &speakers);

} // namespace RecognitionReview

} // namespace sayloom
