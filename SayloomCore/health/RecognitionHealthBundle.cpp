#include "health/RecognitionHealthBundle.h"

namespace sayloom {

RecognitionHealthBundle::Computed RecognitionHealthBundle::build(const RecognitionHealth::Inputs &inputs,
                                                                 const std::optional<RecognitionJudge> &judge,
                                                                 float threshold, float margin)
{
    using namespace RecognitionHealth;
    Computed computed;
    computed.report = evaluate(inputs.queries, inputs.enrolled, judge, inputs.coveredMeetings, inputs.skippedMeetings,
                               threshold, margin, standardMinSpeech);
    for (const Finding &finding : computed.report.findings) {
        if (std::holds_alternative<RecommendedAction::RemoveOutlierPrint>(finding.action.value))
            computed.impacts.insert(finding.id, editImpact(finding.action, computed.report, inputs.queries,
                                                           inputs.enrolled, judge, threshold, margin));
    }
    return computed;
}

} // namespace sayloom
