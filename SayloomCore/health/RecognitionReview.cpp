#include "health/RecognitionReview.h"

#include <QSet>

#include <algorithm>

namespace sayloom::RecognitionReview {
namespace {

void sortByScore(QList<Item> &items)
{
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.score > b.score; });
}

} // namespace

QList<Item> build(const QList<Doubt> &doubts, const QList<SpeakerMeta> &speakers)
{
    QSet<QUuid> owners;
    for (const SpeakerMeta &speaker : speakers) {
        if (speaker.isLocalUser)
            owners.insert(speaker.id);
    }

    // Groups by (current, suggested), in order of their first doubt.
    QList<Item> mismatches;
    for (const Doubt &doubt : doubts) {
        if (owners.contains(doubt.currentSpeakerID) || owners.contains(doubt.suggestedSpeakerID))
            continue;
        auto group = std::find_if(mismatches.begin(), mismatches.end(), [&](const Item &item) {
            return item.subjectSpeakerID == doubt.currentSpeakerID && item.suggestedSpeakerID == doubt.suggestedSpeakerID;
        });
        if (group == mismatches.end()) {
            mismatches.append({Kind::voiceMismatch, doubt.currentSpeakerID, doubt.suggestedSpeakerID, {}, 0.0f});
            group = mismatches.end() - 1;
        }
        group->utteranceIDs.append(doubt.utteranceID);
        if (doubt.gap > group->score)
            group->score = doubt.gap;
    }
    QSet<QUuid> covered;
    for (const Item &item : mismatches)
        covered.insert(item.subjectSpeakerID);
    sortByScore(mismatches);

    QList<Item> shaky;
    QList<Item> unnamed;
    for (const SpeakerMeta &speaker : speakers) {
        if (owners.contains(speaker.id))
            continue;
        if (speaker.isNamed && !covered.contains(speaker.id) && speaker.recognitionDistance) {
            const float distance = *speaker.recognitionDistance;
            if (distance > shakyDistanceFloor && distance <= shakyDistanceCeiling)
                shaky.append({Kind::shakyRecognition, speaker.id, std::nullopt, {}, distance});
        }
        if (!speaker.isNamed && speaker.totalSpeech >= minimumUnnamedSpeech)
            unnamed.append({Kind::unnamedCluster, speaker.id, std::nullopt, {}, float(speaker.totalSpeech)});
    }
    sortByScore(shaky);
    sortByScore(unnamed);
    return mismatches + shaky + unnamed;
}

} // namespace sayloom::RecognitionReview
