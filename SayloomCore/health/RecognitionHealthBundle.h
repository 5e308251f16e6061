#pragma once

#include "health/RecognitionHealth.h"
#include "recognition/VoiceprintAudit.h"

#include <QMap>
#include <QString>

namespace sayloom {

// Everything the recognition check shows: the back-test's inputs and report, the simulated impact
// of each print removal it recommends (keyed by the finding's id) and the voiceprint audit.
struct RecognitionHealthBundle {
    RecognitionHealth::Inputs inputs;
    RecognitionHealth::Report report;
    QMap<QString, RecognitionHealth::EditImpact> impacts;
    VoiceprintAudit::Report audit;

    bool operator==(const RecognitionHealthBundle &) const = default;

    // The two computed parts.
    struct Computed {
        RecognitionHealth::Report report;
        QMap<QString, RecognitionHealth::EditImpact> impacts;
    };
    // The back-test (minimum speech 30 s) and the edit impact of every finding that recommends
    // removing a print; the impacts share the report as their "before" run.
    static Computed build(const RecognitionHealth::Inputs &inputs, const std::optional<RecognitionJudge> &judge,
                          float threshold, float margin);
};

} // namespace sayloom
