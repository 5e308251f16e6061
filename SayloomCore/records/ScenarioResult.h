#pragma once

#include "records/Meeting.h"
#include "records/Project.h"
#include "records/Speaker.h"
#include "store/Record.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

// The Markdown text one language-model scenario produced for a meeting, a person or a project.
// Writers set exactly one owner (the record checks nothing) and keep at most one result per
// owner and scenario.
class ScenarioResult : public Record {
public:
    enum Property { Id, ScenarioID, ScenarioName, Markdown, CreatedAt, EditedByUser, MeetingRef, SpeakerRef, ProjectRef };
    static const EntitySchema &schemaMetadata();

    // `editedByUser` starts false.
    ScenarioResult(QUuid id, QUuid scenarioID, QString scenarioName, QString markdown, Date createdAt,
                   std::optional<Meeting> meeting = std::nullopt, std::optional<Speaker> speaker = std::nullopt,
                   std::optional<Project> project = std::nullopt);
    explicit ScenarioResult(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    QUuid id() const { return get<QUuid>(Id); }
    void setId(const QUuid &value) { set(Id, value); }
    QUuid scenarioID() const { return get<QUuid>(ScenarioID); }
    void setScenarioID(const QUuid &value) { set(ScenarioID, value); }
    QString scenarioName() const { return get<QString>(ScenarioName); }
    void setScenarioName(const QString &value) { set(ScenarioName, value); }
    QString markdown() const { return get<QString>(Markdown); }
    void setMarkdown(const QString &value) { set(Markdown, value); }
    Date createdAt() const { return get<Date>(CreatedAt); }
    void setCreatedAt(Date value) { set(CreatedAt, value); }
    bool editedByUser() const { return get<bool>(EditedByUser); }
    void setEditedByUser(bool value) { set(EditedByUser, value); }
    std::optional<Meeting> meeting() const { return getToOne<Meeting>(MeetingRef); }
    void setMeeting(const std::optional<Meeting> &value) { Record::setToOne(MeetingRef, value); }
    std::optional<Speaker> speaker() const { return getToOne<Speaker>(SpeakerRef); }
    void setSpeaker(const std::optional<Speaker> &value) { Record::setToOne(SpeakerRef, value); }
    std::optional<Project> project() const { return getToOne<Project>(ProjectRef); }
    void setProject(const std::optional<Project> &value) { Record::setToOne(ProjectRef, value); }
};

} // namespace sayloom
