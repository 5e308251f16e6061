#include "records/Project.h"

#include "people/ProjectProfiler.h"
#include "records/Attachment.h"
#include "records/Meeting.h"
#include "records/ScenarioResult.h"
#include "store/RawTextEnum.h"

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {
constexpr RawTextCase<Project::Status> statusCases[] = {
    {Project::Status::active, u"active"},
    {Project::Status::paused, u"paused"},
    {Project::Status::done, u"done"},
    {Project::Status::archived, u"archived"},
};
} // namespace

const EntitySchema &Project::schemaMetadata()
{
    static const EntitySchema schema =
        EntitySchema::Builder(u"Project"_s)
            .attribute(Id, u"id"_s, PropertyType::Uuid)
            .attribute(Name, u"name"_s, PropertyType::Text)
            .attribute(ColorIndex, u"colorIndex"_s, PropertyType::Int, Value(qint64(-1)))
            .attribute(CreatedAt, u"createdAt"_s, PropertyType::Date)
            .optional(ParentProjectID, u"parentProjectID"_s, PropertyType::Uuid)
            .attribute(SortIndex, u"sortIndex"_s, PropertyType::Int, Value(qint64(0)))
            .attribute(Note, u"note"_s, PropertyType::Text, Value(u""_s))
            .attribute(StatusRaw, u"statusRaw"_s, PropertyType::Text, Value(u""_s))
            .attribute(AutoSummary, u"autoSummary"_s, PropertyType::Text, Value(u""_s))
            .optional(AutoSummaryGeneratedAt, u"autoSummaryGeneratedAt"_s, PropertyType::Date)
            .attribute(AutoSummarySignature, u"autoSummarySignature"_s, PropertyType::Text, Value(u""_s))
            .toMany(Meetings, u"meetings"_s, &Meeting::schemaMetadata, Relationship{DeleteRule::Nullify, u"projects"_s})
            .toMany(Attachments, u"attachments"_s, &Attachment::schemaMetadata, Relationship{DeleteRule::Cascade, u"project"_s})
            .toMany(ScenarioResults, u"scenarioResults"_s, &ScenarioResult::schemaMetadata,
                    Relationship{DeleteRule::Cascade, u"project"_s})
            .build();
    return schema;
}

Project::Project(QUuid id, QString name, qint64 colorIndex, Date createdAt) : Record(schemaMetadata())
{
    initialize(Id, id);
    initialize(Name, std::move(name));
    initialize(ColorIndex, colorIndex);
    initialize(CreatedAt, createdAt);
}

QString Project::rawValue(Status status)
{
    return rawTextOfCase<Status>(status, statusCases);
}

std::optional<Project::Status> Project::statusFromRawValue(QStringView text)
{
    return caseFromRawText<Status>(text, statusCases);
}

QString Project::label(Status status)
{
    switch (status) {
    case Status::active: return u"Активный"_s;
    case Status::paused: return u"На паузе"_s;
    case Status::done: return u"Завершён"_s;
    case Status::archived: return u"Архив"_s;
    }
    return QString();
}

QList<Project::Status> Project::allStatuses()
{
    return {Status::active, Status::paused, Status::done, Status::archived};
}

QList<Meeting> Project::meetings() const { return getToMany<Meeting>(Meetings); }
void Project::setMeetings(const QList<Meeting> &value) { setToMany(Meetings, value); }
QList<Attachment> Project::attachments() const { return getToMany<Attachment>(Attachments); }
void Project::setAttachments(const QList<Attachment> &value) { setToMany(Attachments, value); }
QList<ScenarioResult> Project::scenarioResults() const { return getToMany<ScenarioResult>(ScenarioResults); }
void Project::setScenarioResults(const QList<ScenarioResult> &value) { setToMany(ScenarioResults, value); }

Project::Status Project::status() const
{
    return statusFromRawValue(statusRaw()).value_or(Status::active);
}

void Project::setStatus(Status status)
{
    setStatusRaw(rawValue(status));
}

std::optional<ScenarioResult> Project::scenarioResult(const QUuid &scenarioID) const
{
    for (const ScenarioResult &result : scenarioResults()) {
        if (result.scenarioID() == scenarioID)
            return result;
    }
    return std::nullopt;
}

bool Project::hasAutoSummary() const
{
    return !autoSummary().trimmed().isEmpty();
}

bool Project::isAutoSummaryStale(const QList<Meeting> &meetings) const
{
    if (!hasAutoSummary())
        return false;
    return ProjectProfiler::signature(meetings) != autoSummarySignature();
}

} // namespace sayloom
