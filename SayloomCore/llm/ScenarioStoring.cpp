#include "llm/ScenarioStoring.h"

#include "llm/MeetingPostProcessing.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom::ScenarioStoring {

std::optional<ScenarioResult> resultOf(const Subject &subject, const QUuid &scenarioID)
{
    return std::visit([&scenarioID](const auto &owner) { return owner.scenarioResult(scenarioID); }, subject);
}

std::optional<QString> snapshot(const Subject &subject, const QUuid &scenarioID)
{
    const std::optional<ScenarioResult> result = resultOf(subject, scenarioID);
    if (!result)
        return std::nullopt;
    return result->markdown();
}

bool editedSince(const ScenarioResult &result, const std::optional<QString> &snapshot)
{
    return result.editedByUser() && (!snapshot || result.markdown() != *snapshot);
}

Stored store(const Subject &subject, const LLMScenario &scenario, const QString &answer,
             const std::optional<QString> &snapshot, ModelContext &context, Date now)
{
    if (answer.trimmed().isEmpty())
        return {Outcome::emptyAnswer, std::nullopt, std::nullopt};
    std::optional<ScenarioResult> result = resultOf(subject, scenario.id);
    if (result && editedSince(*result, snapshot))
        return {Outcome::keptUserEdit, std::nullopt, result};

    const bool hadOtherChanges = context.hasChanges();
    std::function<void()> revert;
    if (result) {
        ScenarioResult existing = *result;
        revert = [existing, markdown = existing.markdown(), name = existing.scenarioName(), createdAt = existing.createdAt(),
                  edited = existing.editedByUser()]() mutable {
            existing.setMarkdown(markdown);
            existing.setScenarioName(name);
            existing.setCreatedAt(createdAt);
            existing.setEditedByUser(edited);
        };
        result->setMarkdown(answer);
        result->setScenarioName(scenario.name);
        result->setCreatedAt(now);
        result->setEditedByUser(false);
    } else {
        const auto *speaker = std::get_if<Speaker>(&subject);
        const auto *project = std::get_if<Project>(&subject);
        ScenarioResult created(QUuid::createUuid(), scenario.id, scenario.name, answer, now, std::nullopt,
                               speaker ? std::optional(*speaker) : std::nullopt,
                               project ? std::optional(*project) : std::nullopt);
        context.insert(created);
        if (const auto *meeting = std::get_if<Meeting>(&subject))
            created.setMeeting(*meeting);
        revert = [created, &context] { context.remove(created); };
        result = created;
    }
    if (const std::optional<QString> failure =
            MeetingPostProcessing::saveStep(context, hadOtherChanges, u"Результат сценария"_s, revert))
        return {Outcome::saveFailed, failure, std::nullopt};
    return {Outcome::stored, std::nullopt, result};
}

} // namespace sayloom::ScenarioStoring
