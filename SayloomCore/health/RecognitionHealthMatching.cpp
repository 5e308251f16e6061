#include "health/RecognitionHealth.h"
#include "health/RecognitionHealthMatch.h"

#include "recognition/SpeakerMatcher.h"
#include "recognition/VoiceEmbedding.h"

#include <algorithm>
#include <cmath>

namespace sayloom::RecognitionHealth {
namespace {

bool isUsable(const Voiceprint &print, const Query &query)
{
    return (!print.meetingID || *print.meetingID != query.meetingID) && print.embedding.size() == query.centroid.size();
}

} // namespace

QList<QList<float>> usablePrints(const EnrolledSpeaker &speaker, const Query &query)
{
    QList<QList<float>> prints;
    for (const Voiceprint &print : speaker.prints) {
        if (isUsable(print, query))
            prints.append(print.embedding);
    }
    return prints;
}

QList<CandDist> candidates(const Query &query, const QList<EnrolledSpeaker> &enrolled)
{
    QList<CandDist> found;
    for (const EnrolledSpeaker &person : enrolled) {
        QList<QList<float>> embeddings;
        QList<int> positions;
        for (qsizetype i = 0; i < person.prints.size(); ++i) {
            if (isUsable(person.prints[i], query)) {
                embeddings.append(person.prints[i].embedding);
                positions.append(int(i));
            }
        }
        if (embeddings.isEmpty())
            continue;
        const std::optional<QList<float>> personMean = VoiceEmbedding::mean(embeddings, query.centroid.size());
        if (!personMean)
            continue;
        const float distance = VoiceEmbedding::distance(query.centroid, *personMean);
        if (!std::isfinite(distance))
            continue;
        // The first of equal distances stays.
        int nearest = 0;
        float best = infinity;
        for (qsizetype k = 0; k < embeddings.size(); ++k) {
            const float printDistance = VoiceEmbedding::distance(query.centroid, embeddings[k]);
            if (printDistance < best) {
                best = printDistance;
                nearest = int(k);
            }
        }
        found.append({person.id, distance, positions[nearest], person.prints[positions[nearest]].meetingID});
    }
    std::stable_sort(found.begin(), found.end(), [](const CandDist &a, const CandDist &b) { return a.distance < b.distance; });
    return found;
}

Outcome decide(const Query &query, const QList<CandDist> &ranked, const QList<EnrolledSpeaker> &enrolled,
               const std::optional<RecognitionJudge> &judge, float threshold, float margin, float centeredLimit)
{
    if (ranked.isEmpty())
        return Outcome::wouldBeNew(infinity, std::nullopt);
    const CandDist &best = ranked.first();
    const float second = ranked.size() > 1 ? ranked[1].distance : infinity;
    const float gap = second - best.distance;

    // The people with usable prints, in gallery order, and the gallery centre over them.
    QList<QUuid> ids;
    SpeakerMatcher::Gallery printSets;
    for (const EnrolledSpeaker &person : enrolled) {
        QList<QList<float>> prints = usablePrints(person, query);
        if (prints.isEmpty())
            continue;
        ids.append(person.id);
        printSets.append(std::move(prints));
    }
    const auto centre = [&] { return VoiceEmbedding::center(printSets, query.centroid.size()); };

    std::optional<QUuid> winner;
    if (judge && query.stats) {
        const MatchOutcome outcome = SpeakerMatcher::match(query.centroid, printSets, centre(),
                                                           SpeakerMatcher::JudgeContext{*judge, *query.stats},
                                                           threshold, margin, centeredLimit);
        if (const MatchOutcome::Matched *matched = outcome.match())
            winner = ids[matched->index];
    } else if (best.distance <= threshold && !(gap < margin)) {
        winner = best.id;
        if (std::isfinite(centeredLimit)) {
            const std::optional<QList<float>> center = centre();
            const qsizetype at = ids.indexOf(best.id);
            if (center && at >= 0 && SpeakerMatcher::isVetoed(query.centroid, printSets[at], *center, centeredLimit))
                winner.reset();
        }
    }
    if (!winner)
        return Outcome::wouldBeNew(best.distance, best.id);
    if (*winner == query.speakerID)
        return Outcome::recognized(gap);
    return Outcome::confused(*winner, gap);
}

Match match(const Query &query, const QList<EnrolledSpeaker> &enrolled, const std::optional<RecognitionJudge> &judge,
            float threshold, float margin, float centeredLimit)
{
    const QList<CandDist> ranked = candidates(query, enrolled);
    Match result{decide(query, ranked, enrolled, judge, threshold, margin, centeredLimit), {}};
    for (const CandDist &candidate : ranked)
        result.candidates.append({candidate.id, candidate.distance});
    return result;
}

} // namespace sayloom::RecognitionHealth
