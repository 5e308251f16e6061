#include "recognition/SpeakerMatcher.h"

#include "recognition/VoiceEmbedding.h"

#include <cmath>
#include <limits>

namespace sayloom::SpeakerMatcher {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

} // namespace

MatchOutcome nearestCandidate(const QList<float> &query, const Gallery &gallery,
                              const std::optional<QList<float>> &center, const Limits &limits)
{
    float best = infinity;
    float second = infinity;
    int bestIndex = -1;
    int secondIndex = -1;
    for (qsizetype i = 0; i < gallery.size(); ++i) {
        const std::optional<QList<float>> personMean = VoiceEmbedding::mean(gallery[i], query.size());
        if (!personMean)
            continue;
        const float distance = VoiceEmbedding::distance(query, *personMean);
        if (!std::isfinite(distance))
            continue;
        if (distance < best) {
            second = best;
            secondIndex = bestIndex;
            best = distance;
            bestIndex = int(i);
        } else if (distance < second) {
            second = distance;
            secondIndex = int(i);
        }
    }
    if (bestIndex < 0)
        return MatchOutcome::rejected(MatchRejection::noCandidates(int(gallery.size())));
    // Written so that a NaN limit fails its test.
    if (!(best <= limits.threshold))
        return MatchOutcome::rejected(MatchRejection::tooFar(bestIndex, best, limits.threshold));
    if (!(second - best >= limits.minimumMargin))
        return MatchOutcome::rejected(
            MatchRejection::ambiguous(bestIndex, best, secondIndex, second, limits.minimumMargin));
    if (center && std::isfinite(limits.vetoDistance)) {
        const std::optional<float> centered = VoiceEmbedding::centeredDistance(query, gallery[bestIndex], *center);
        if (centered && *centered > limits.vetoDistance)
            return MatchOutcome::rejected(
                MatchRejection::strangerVeto(bestIndex, best, *centered, limits.vetoDistance));
    }
    return MatchOutcome::matched(bestIndex, best);
}

MatchOutcome match(const QList<float> &query, const Gallery &gallery, const std::optional<QList<float>> &center,
                   const std::optional<JudgeContext> &context, float threshold, float minimumMargin, float vetoDistance)
{
    const Limits limits{threshold, minimumMargin, vetoDistance};
    if (!context)
        return nearestCandidate(query, gallery, center, limits);
    const RecognitionJudge &judge = context->judge;
    const RecognitionJudge::Stats &stats = context->stats;
    const std::optional<RecognitionJudge::Features> features =
        RecognitionJudge::features(query, stats.spans, gallery, center, stats.seconds, stats.spread);
    if (!features)
        return MatchOutcome::rejected(MatchRejection::noCandidates(int(gallery.size())));
    // Too few prints for the judge: the nearest-candidate path decides.
    if (features->nprints < judge.minCandidatePrints)
        return nearestCandidate(query, gallery, center, limits);
    if (RecognitionJudge::traceEnabled())
        judge.trace(*features);
    const float distance = float(features->d1);
    if (distance > judge.maxDistance)
        return MatchOutcome::rejected(MatchRejection::judgeTooFar(features->nearest, distance, judge.maxDistance));
    const double score = judge.score(*features);
    const double bar = judge.bar(features->gallery);
    if (score > bar)
        return MatchOutcome::matched(features->nearest, distance);
    const JudgeDecline detail{
        .runnerUp = features->second,
        .runnerUpDistance = float(features->d2),
        .gallery = features->gallery,
        .ownSpread = features->ownSpread,
        .prints = features->nprints,
        .judge = judge.fingerprint(),
    };
    return MatchOutcome::rejected(MatchRejection::judgeDeclined(features->nearest, distance, score, bar, detail));
}

std::optional<std::pair<int, float>> bestMatch(const QList<float> &query, const Gallery &gallery,
                                               const std::optional<QList<float>> &center,
                                               const std::optional<JudgeContext> &judge, float threshold,
                                               float minimumMargin, float vetoDistance)
{
    const MatchOutcome outcome = match(query, gallery, center, judge, threshold, minimumMargin, vetoDistance);
    if (const MatchOutcome::Matched *matched = outcome.match())
        return std::pair{matched->index, matched->distance};
    return std::nullopt;
}

bool confirms(const QList<float> &query, const Gallery &gallery, int expected, const std::optional<QList<float>> &center,
              float threshold, float minimumMargin, float vetoDistance)
{
    const MatchOutcome outcome =
        nearestCandidate(query, gallery, center, Limits{threshold, minimumMargin, vetoDistance});
    const MatchOutcome::Matched *matched = outcome.match();
    return matched && matched->index == expected;
}

std::optional<int> nearestIndex(const QList<float> &query, const QList<QList<float>> &embeddings, float maxDistance)
{
    float best = infinity;
    int bestIndex = -1;
    for (qsizetype i = 0; i < embeddings.size(); ++i) {
        // Another dimension and a zero norm product both read as +infinity.
        const float distance = VoiceEmbedding::distance(query, embeddings[i]);
        if (distance < best) {
            best = distance;
            bestIndex = int(i);
        }
    }
    if (bestIndex >= 0 && best <= maxDistance)
        return bestIndex;
    return std::nullopt;
}

bool isVetoed(const QList<float> &query, const QList<QList<float>> &prints, const QList<float> &center,
              float vetoDistance)
{
    if (!std::isfinite(vetoDistance))
        return false;
    const std::optional<float> centered = VoiceEmbedding::centeredDistance(query, prints, center);
    return centered && vetoDistance < *centered;
}

} // namespace sayloom::SpeakerMatcher
