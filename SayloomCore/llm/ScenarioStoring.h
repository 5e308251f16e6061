#pragma once

#include "foundation/Date.h"
#include "records/Meeting.h"
#include "records/Project.h"
#include "records/ScenarioResult.h"
#include "records/Speaker.h"
#include "settings/LLMScenario.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace sayloom {

class ModelContext;

// How a scenario run keeps its answer: one result per subject (a meeting, a person or a project)
// and scenario, updated in place, never replacing a result the user edited while the run was
// under way. Main thread, on the subject's context.
namespace ScenarioStoring {

using Subject = std::variant<Meeting, Speaker, Project>;

// The subject's result for the scenario: the first of its results with that scenario id.
std::optional<ScenarioResult> resultOf(const Subject &subject, const QUuid &scenarioID);
// The text of that result before the request; none when there is no result.
std::optional<QString> snapshot(const Subject &subject, const QUuid &scenarioID);
// Edited by hand since the snapshot: marked edited, and either no result existed then or its text
// changed since.
bool editedSince(const ScenarioResult &result, const std::optional<QString> &snapshot);

enum class Outcome {
    stored,
    keptUserEdit,   // the user edited the result during the run; the answer is dropped
    emptyAnswer,    // nothing stored: an empty answer is a failed run
    saveFailed,     // taken back and recorded with the store's health
};

struct Stored {
    Outcome outcome = Outcome::stored;
    std::optional<QString> failure;   // saveFailed: the store's error description
    std::optional<ScenarioResult> result;
};

// Stores the answer on the subject (updating its result or creating one) and saves.
Stored store(const Subject &subject, const LLMScenario &scenario, const QString &answer,
             const std::optional<QString> &snapshot, ModelContext &context, Date now);

} // namespace ScenarioStoring

} // namespace sayloom
