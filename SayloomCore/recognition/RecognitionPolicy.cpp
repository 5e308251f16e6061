#include "recognition/RecognitionPolicy.h"

#include "recognition/SpeakerMatcher.h"
#include "recognition/VoiceEmbedding.h"
#include "settings/AppSettings.h"

namespace sayloom {

RecognitionPolicy::Gallery RecognitionPolicy::Gallery::make(QList<QList<QList<float>>> printSets, qsizetype dimension)
{
    Gallery gallery;
    if (!printSets.isEmpty())
        gallery.center = VoiceEmbedding::center(printSets, dimension);
    gallery.printSets = std::move(printSets);
    return gallery;
}

RecognitionPolicy RecognitionPolicy::current()
{
    const bool loose = AppSettings::looseMatchStrictEnroll();
    RecognitionPolicy policy;
    policy.threshold = 0.30f;
    policy.showMargin = loose ? 0.03f : 0.08f;
    policy.vetoDistance = 0.41f;
    if (loose)
        policy.enrollMargin = 0.08f;
    policy.judgeEnrollMargin = 0.08f;
    if (AppSettings::recognitionJudgeInForce())
        policy.judge = RecognitionJudge::standard();
    return policy;
}

bool RecognitionPolicy::learnable(int matchedIndex, const std::optional<float> &margin, const QList<float> &centroid,
                                  const Gallery &gallery) const
{
    if (!margin)
        return true;
    // The first stage once more, with the enrolment margin in place of the display margin.
    const MatchOutcome strict = SpeakerMatcher::nearestCandidate(centroid, gallery.printSets, gallery.center,
                                                                 {threshold, *margin, vetoDistance});
    const MatchOutcome::Matched *match = strict.match();
    return match && match->index == matchedIndex;
}

RecognitionPolicy::Decision RecognitionPolicy::decide(const QList<float> &centroid, const Gallery &gallery,
                                                      const std::optional<RecognitionJudge::Stats> &stats) const
{
    std::optional<SpeakerMatcher::JudgeContext> context;
    if (stats && judge)
        context = SpeakerMatcher::JudgeContext{*judge, *stats};
    const MatchOutcome outcome = SpeakerMatcher::match(centroid, gallery.printSets, gallery.center, context,
                                                       threshold, showMargin, vetoDistance);
    if (const MatchRejection *rejection = outcome.rejection())
        return Decision::rejected(*rejection);
    const MatchOutcome::Matched &match = *outcome.match();
    // With a judge configured (whether it decided or stepped back for a person with few prints)
    // learning asks the judge's margin.
    const std::optional<float> &margin = context ? judgeEnrollMargin : enrollMargin;
    return Decision::matched(match.index, match.distance, learnable(match.index, margin, centroid, gallery));
}

std::optional<std::pair<int, float>> RecognitionPolicy::nearestMatch(const QList<float> &centroid,
                                                                     const QList<QList<QList<float>>> &printSets,
                                                                     const std::optional<QList<float>> &center) const
{
    const MatchOutcome outcome =
        SpeakerMatcher::nearestCandidate(centroid, printSets, center, {threshold, showMargin, vetoDistance});
    if (const MatchOutcome::Matched *match = outcome.match())
        return std::pair{match->index, match->distance};
    return std::nullopt;
}

} // namespace sayloom
