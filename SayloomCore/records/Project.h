#pragma once

#include "store/Record.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class Attachment;
class Meeting;
class ScenarioResult;

// A node of the project tree: a named, coloured folder of meetings with the user's note, a
// status, attached materials, a summary of its meetings and project scenario results. The tree is
// kept by id (`parentProjectID`) and order among siblings (`sortIndex`), not by a relationship.
class Project : public Record {
public:
    enum Property {
        Id, Name, ColorIndex, CreatedAt, ParentProjectID, SortIndex, Note, StatusRaw, AutoSummary,
        AutoSummaryGeneratedAt, AutoSummarySignature, Meetings, Attachments, ScenarioResults
    };
    static const EntitySchema &schemaMetadata();

    // Stored as the raw text (case name) in `statusRaw`; anything else reads as `active`.
    enum class Status { active, paused, done, archived };
    static QString rawValue(Status status);
    static std::optional<Status> statusFromRawValue(QStringView text);
    static QString label(Status status);   // "Активный", "На паузе", "Завершён", "Архив"
    static QList<Status> allStatuses();

    Project(QUuid id, QString name, qint64 colorIndex = -1, Date createdAt = Date::now());
    explicit Project(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    QUuid id() const { return get<QUuid>(Id); }
    void setId(const QUuid &value) { set(Id, value); }
    QString name() const { return get<QString>(Name); }
    void setName(const QString &value) { set(Name, value); }
    qint64 colorIndex() const { return get<qint64>(ColorIndex); }
    void setColorIndex(qint64 value) { set(ColorIndex, value); }
    Date createdAt() const { return get<Date>(CreatedAt); }
    void setCreatedAt(Date value) { set(CreatedAt, value); }
    std::optional<QUuid> parentProjectID() const { return get<std::optional<QUuid>>(ParentProjectID); }
    void setParentProjectID(const std::optional<QUuid> &value) { set(ParentProjectID, value); }
    qint64 sortIndex() const { return get<qint64>(SortIndex); }
    void setSortIndex(qint64 value) { set(SortIndex, value); }
    QString note() const { return get<QString>(Note); }
    void setNote(const QString &value) { set(Note, value); }
    QString statusRaw() const { return get<QString>(StatusRaw); }
    void setStatusRaw(const QString &value) { set(StatusRaw, value); }
    QString autoSummary() const { return get<QString>(AutoSummary); }
    void setAutoSummary(const QString &value) { set(AutoSummary, value); }
    std::optional<Date> autoSummaryGeneratedAt() const { return get<std::optional<Date>>(AutoSummaryGeneratedAt); }
    void setAutoSummaryGeneratedAt(const std::optional<Date> &value) { set(AutoSummaryGeneratedAt, value); }
    QString autoSummarySignature() const { return get<QString>(AutoSummarySignature); }
    void setAutoSummarySignature(const QString &value) { set(AutoSummarySignature, value); }

    QList<Meeting> meetings() const;
    void setMeetings(const QList<Meeting> &value);
    QList<Attachment> attachments() const;
    void setAttachments(const QList<Attachment> &value);
    QList<ScenarioResult> scenarioResults() const;
    void setScenarioResults(const QList<ScenarioResult> &value);

    Status status() const;
    void setStatus(Status status);
    std::optional<ScenarioResult> scenarioResult(const QUuid &scenarioID) const;
    // `autoSummary` is not blank.
    bool hasAutoSummary() const;
    // A summary exists and its signature differs from that of `meetings`.
    bool isAutoSummaryStale(const QList<Meeting> &meetings) const;
};

} // namespace sayloom
