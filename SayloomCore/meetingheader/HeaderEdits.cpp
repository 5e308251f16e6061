#include "meetingheader/HeaderEdits.h"

#include "appstate/MeetingTitles.h"
#include "appstate/StoreSaving.h"
#include "meetingheader/DerivedTextEditing.h"
#include "records/Records.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

bool inStore(const Record &record, const ModelContext &context)
{
    return record.isLive() && !record.isDeleted() && record.modelContext() == &context;
}

template <class T>
QList<ScenarioResult> withoutResult(const T &owner, const QUuid &id)
{
    QList<ScenarioResult> kept;
    for (const ScenarioResult &entry : owner.scenarioResults()) {
        if (entry.id() != id)
            kept.append(entry);
    }
    return kept;
}

} // namespace

bool HeaderEdits::saveEditedText(ScenarioResult &result, const QString &text, ModelContext &context)
{
    if (!inStore(result, context))
        return false;
    const QString trimmed = trimmedText(text);
    if (trimmed.isEmpty() || trimmed == trimmedText(result.markdown()))
        return false;
    const bool hadOtherChanges = context.hasChanges();
    const QString previousText = result.markdown();
    const bool previousEdited = result.editedByUser();
    result.setMarkdown(trimmed);
    result.setEditedByUser(true);
    if (StoreSaving::save(context, hadOtherChanges, u"правка результата сценария"_s))
        return true;
    if (hadOtherChanges) {
        result.setMarkdown(previousText);
        result.setEditedByUser(previousEdited);
    }
    return false;
}

bool HeaderEdits::deleteFromArchive(ScenarioResult &result, ModelContext &context)
{
    if (!inStore(result, context))
        return false;
    const QUuid id = result.id();
    const bool hadOtherChanges = context.hasChanges();
    if (std::optional<Meeting> meeting = result.meeting())
        meeting->setScenarioResults(withoutResult(*meeting, id));
    if (std::optional<Speaker> speaker = result.speaker())
        speaker->setScenarioResults(withoutResult(*speaker, id));
    if (std::optional<Project> project = result.project())
        project->setScenarioResults(withoutResult(*project, id));
    context.remove(result);
    return StoreSaving::save(context, hadOtherChanges, u"удаление результата сценария"_s);
}

bool HeaderEdits::saveEditedSummary(Meeting &meeting, const QString &text, ModelContext &context)
{
    if (!inStore(meeting, context))
        return false;
    const QString newText = trimmedText(text);
    const QString oldText = trimmedText(meeting.summary().value_or(QString()));
    if (newText == oldText)
        return false;
    const bool hadOtherChanges = context.hasChanges();
    const std::optional<QString> previousSummary = meeting.summary();
    const bool previousEdited = meeting.summaryEditedByUser();
    meeting.setSummary(newText.isEmpty() ? std::nullopt : std::optional<QString>(newText));
    meeting.setSummaryEditedByUser(!newText.isEmpty());
    if (StoreSaving::save(context, hadOtherChanges, u"правка саммари"_s))
        return true;
    if (hadOtherChanges) {
        meeting.setSummary(previousSummary);
        meeting.setSummaryEditedByUser(previousEdited);
    }
    return false;
}

bool HeaderEdits::setFavorite(const QList<Meeting> &meetings, bool value, ModelContext &context)
{
    const bool hadOtherChanges = context.hasChanges();
    QList<Meeting> changed;
    for (Meeting meeting : meetings) {
        if (!inStore(meeting, context) || meeting.isFavorite() == value)
            continue;
        meeting.setIsFavorite(value);
        changed.append(meeting);
    }
    if (changed.isEmpty())
        return false;
    if (StoreSaving::save(context, hadOtherChanges, u"избранное"_s))
        return true;
    if (hadOtherChanges) {
        for (Meeting &meeting : changed)
            meeting.setIsFavorite(!value);
    }
    return false;
}

QString normalizedMeetingTitle(const QString &draft, Date startedAt)
{
    const QString trimmed = trimmedText(draft);
    return trimmed.isEmpty() ? MeetingTitles::defaultMeetingTitle(startedAt) : trimmed;
}

bool sameMeetingTitle(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace sayloom
