#include "records/ScenarioResult.h"

using namespace Qt::StringLiterals;

namespace sayloom {

const EntitySchema &ScenarioResult::schemaMetadata()
{
    static const EntitySchema schema = EntitySchema::Builder(u"ScenarioResult"_s)
                                           .attribute(Id, u"id"_s, PropertyType::Uuid)
                                           .attribute(ScenarioID, u"scenarioID"_s, PropertyType::Uuid)
                                           .attribute(ScenarioName, u"scenarioName"_s, PropertyType::Text)
                                           .attribute(Markdown, u"markdown"_s, PropertyType::Text)
                                           .attribute(CreatedAt, u"createdAt"_s, PropertyType::Date)
                                           .attribute(EditedByUser, u"editedByUser"_s, PropertyType::Bool, Value(false))
                                           .toOne(MeetingRef, u"meeting"_s, &Meeting::schemaMetadata)
                                           .toOne(SpeakerRef, u"speaker"_s, &Speaker::schemaMetadata)
                                           .toOne(ProjectRef, u"project"_s, &Project::schemaMetadata)
                                           .build();
    return schema;
}

ScenarioResult::ScenarioResult(QUuid id, QUuid scenarioID, QString scenarioName, QString markdown, Date createdAt,
                               std::optional<Meeting> meeting, std::optional<Speaker> speaker,
                               std::optional<Project> project)
    : Record(schemaMetadata())
{
    initialize(Id, id);
    initialize(ScenarioID, scenarioID);
    initialize(ScenarioName, std::move(scenarioName));
    initialize(Markdown, std::move(markdown));
    initialize(CreatedAt, createdAt);
    setMeeting(meeting);
    setSpeaker(speaker);
    setProject(project);
}

} // namespace sayloom
