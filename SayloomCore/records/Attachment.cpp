#include "records/Attachment.h"

#include "foundation/UuidText.h"
#include "records/RecordError.h"
#include "records/RecordPaths.h"
#include "store/RawTextEnum.h"

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {
constexpr RawTextCase<Attachment::Extraction> extractionCases[] = {
    {Attachment::Extraction::ok, u"ok"},
    {Attachment::Extraction::empty, u"empty"},
    {Attachment::Extraction::unsupported, u"unsupported"},
    {Attachment::Extraction::failed, u"failed"},
    {Attachment::Extraction::skipped, u"skipped"},
};
} // namespace

const EntitySchema &Attachment::schemaMetadata()
{
    static const EntitySchema schema =
        EntitySchema::Builder(u"Attachment"_s)
            .attribute(Id, u"id"_s, PropertyType::Uuid)
            .attribute(Name, u"name"_s, PropertyType::Text)
            .attribute(FileName, u"fileName"_s, PropertyType::Text)
            .attribute(ByteSize, u"byteSize"_s, PropertyType::Int)
            .attribute(CreatedAt, u"createdAt"_s, PropertyType::Date)
            .attribute(UpdatedAt, u"updatedAt"_s, PropertyType::Date)
            .attribute(ExtractedText, u"extractedText"_s, PropertyType::Text, Value(u""_s))
            .attribute(TextSignature, u"textSignature"_s, PropertyType::Text, Value(u""_s))
            .attribute(ExtractionRaw, u"extractionRaw"_s, PropertyType::Text, Value(u""_s))
            .attribute(TextTruncated, u"textTruncated"_s, PropertyType::Bool, Value(false))
            .attribute(TextChars, u"textChars"_s, PropertyType::Int, Value(qint64(0)))
            .toOne(MeetingRef, u"meeting"_s, &Meeting::schemaMetadata)
            .toOne(ProjectRef, u"project"_s, &Project::schemaMetadata)
            .build();
    return schema;
}

Attachment::Attachment(QUuid id, QString name, QString fileName, qint64 byteSize, Date createdAt, Date updatedAt,
                       std::optional<Meeting> meeting, std::optional<Project> project)
    : Record(schemaMetadata())
{
    if (!RecordPaths::isSafeComponent(fileName))
        throw RecordError::unsafeFileName(fileName);
    initialize(Id, id);
    initialize(Name, std::move(name));
    initialize(FileName, std::move(fileName));
    initialize(ByteSize, byteSize);
    initialize(CreatedAt, createdAt);
    initialize(UpdatedAt, updatedAt);
    setMeeting(meeting);
    setProject(project);
}

QString Attachment::rawValue(Extraction extraction)
{
    return rawTextOfCase<Extraction>(extraction, extractionCases);
}

std::optional<Attachment::Extraction> Attachment::extractionFromRawValue(QStringView text)
{
    return caseFromRawText<Extraction>(text, extractionCases);
}

Attachment::Extraction Attachment::extraction() const
{
    return extractionFromRawValue(extractionRaw()).value_or(Extraction::unsupported);
}

QString Attachment::fileExtension() const
{
    QString name = fileName();
    name = name.mid(name.lastIndexOf(u'/') + 1);
    qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return QString(u""_s);
    return name.mid(dot + 1).toLower();
}

QString Attachment::folderURL() const
{
    return folderURL(AppSettings::StorageLocation::current());
}

QString Attachment::folderURL(const AppSettings::StorageLocation &location) const
{
    return location.dataDir + u'/' + attachmentsFolderName + u'/' + uuidText(id());
}

std::optional<QString> Attachment::fileURL() const
{
    return fileURL(AppSettings::StorageLocation::current());
}

std::optional<QString> Attachment::fileURL(const AppSettings::StorageLocation &location) const
{
    return RecordPaths::child(folderURL(location), fileName());
}

} // namespace sayloom
