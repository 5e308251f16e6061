#pragma once

#include "records/Meeting.h"
#include "records/Project.h"
#include "settings/AppSettings.h"
#include "store/Record.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

// A file attached to a meeting or a project, with the text taken out of it. The bytes live in a
// folder of their own, "Attachments/<id>" under the data folder; the record keeps the file's
// name, size, times and extracted text, never a path.
class Attachment : public Record {
public:
    enum Property {
        Id, Name, FileName, ByteSize, CreatedAt, UpdatedAt, ExtractedText, TextSignature, ExtractionRaw,
        TextTruncated, TextChars, MeetingRef, ProjectRef
    };
    static const EntitySchema &schemaMetadata();

    // Outcome of the last text extraction, stored as its raw text; anything else reads as `unsupported`.
    enum class Extraction { ok, empty, unsupported, failed, skipped };
    static QString rawValue(Extraction extraction);
    static std::optional<Extraction> extractionFromRawValue(QStringView text);

    static inline const QString attachmentsFolderName = QStringLiteral("Attachments");

    // A new attachment in no context. Refuses (`RecordError`) a `fileName` that is not one plain
    // file name, since it becomes part of the file's path.
    Attachment(QUuid id, QString name, QString fileName, qint64 byteSize, Date createdAt, Date updatedAt,
               std::optional<Meeting> meeting = std::nullopt, std::optional<Project> project = std::nullopt);
    explicit Attachment(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    QUuid id() const { return get<QUuid>(Id); }
    void setId(const QUuid &value) { set(Id, value); }
    QString name() const { return get<QString>(Name); }
    void setName(const QString &value) { set(Name, value); }
    QString fileName() const { return get<QString>(FileName); }
    void setFileName(const QString &value) { set(FileName, value); }
    qint64 byteSize() const { return get<qint64>(ByteSize); }
    void setByteSize(qint64 value) { set(ByteSize, value); }
    Date createdAt() const { return get<Date>(CreatedAt); }
    void setCreatedAt(Date value) { set(CreatedAt, value); }
    Date updatedAt() const { return get<Date>(UpdatedAt); }
    void setUpdatedAt(Date value) { set(UpdatedAt, value); }
    QString extractedText() const { return get<QString>(ExtractedText); }
    void setExtractedText(const QString &value) { set(ExtractedText, value); }
    QString textSignature() const { return get<QString>(TextSignature); }
    void setTextSignature(const QString &value) { set(TextSignature, value); }
    QString extractionRaw() const { return get<QString>(ExtractionRaw); }
    void setExtractionRaw(const QString &value) { set(ExtractionRaw, value); }
    bool textTruncated() const { return get<bool>(TextTruncated); }
    void setTextTruncated(bool value) { set(TextTruncated, value); }
    qint64 textChars() const { return get<qint64>(TextChars); }
    void setTextChars(qint64 value) { set(TextChars, value); }
    std::optional<Meeting> meeting() const { return getToOne<Meeting>(MeetingRef); }
    void setMeeting(const std::optional<Meeting> &value) { Record::setToOne(MeetingRef, value); }
    std::optional<Project> project() const { return getToOne<Project>(ProjectRef); }
    void setProject(const std::optional<Project> &value) { Record::setToOne(ProjectRef, value); }

    Extraction extraction() const;
    // The lower-cased text after the last dot of `fileName`; empty without one (and for a name
    // whose only dot is its first character).
    QString fileExtension() const;
    // dataDir/Attachments/<ID in upper case>, for the storage location in force or the one given.
    QString folderURL() const;
    QString folderURL(const AppSettings::StorageLocation &location) const;
    // folderURL()/fileName; none when the stored `fileName` is not one plain file name.
    std::optional<QString> fileURL() const;
    std::optional<QString> fileURL(const AppSettings::StorageLocation &location) const;
};

} // namespace sayloom
