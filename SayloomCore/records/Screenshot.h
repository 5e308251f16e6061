#pragma once

#include "records/Meeting.h"
#include "store/Record.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

// A screen image taken during a recording. The image lies in the meeting's recording folder at
// `fileName` ("shots/<UUID>.png") and is removed with that folder.
class Screenshot : public Record {
public:
    enum Property { Id, Offset, FileName, CreatedAt, MeetingRef };
    static const EntitySchema &schemaMetadata();

    // Refuses (`RecordError`) a `fileName` that is not a relative path inside the meeting's folder.
    Screenshot(QUuid id, double offset, QString fileName, Date createdAt, std::optional<Meeting> meeting = std::nullopt);
    explicit Screenshot(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    // "shots/" + a fresh UUID in upper-case text + ".png".
    static QString newImageFileName();

    QUuid id() const { return get<QUuid>(Id); }
    void setId(const QUuid &value) { set(Id, value); }
    double offset() const { return get<double>(Offset); }
    void setOffset(double value) { set(Offset, value); }
    QString fileName() const { return get<QString>(FileName); }
    void setFileName(const QString &value) { set(FileName, value); }
    Date createdAt() const { return get<Date>(CreatedAt); }
    void setCreatedAt(Date value) { set(CreatedAt, value); }
    std::optional<Meeting> meeting() const { return getToOne<Meeting>(MeetingRef); }
    void setMeeting(const std::optional<Meeting> &value) { Record::setToOne(MeetingRef, value); }

    // recordingsRoot/<meeting's audioFolder>/<fileName>; none without a meeting, without a folder,
    // or when a stored name would lead outside the meeting's folder.
    std::optional<QString> imageURL() const;
    std::optional<QString> imageURL(const QString &recordingsRoot) const;
};

} // namespace sayloom
