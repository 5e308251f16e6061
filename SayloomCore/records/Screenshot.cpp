#include "records/Screenshot.h"

#include "foundation/UuidText.h"
#include "records/RecordError.h"
#include "records/RecordPaths.h"
#include "settings/AppSettings.h"

using namespace Qt::StringLiterals;

namespace sayloom {

const EntitySchema &Screenshot::schemaMetadata()
{
    static const EntitySchema schema = EntitySchema::Builder(u"Screenshot"_s)
                                           .attribute(Id, u"id"_s, PropertyType::Uuid)
                                           .attribute(Offset, u"offset"_s, PropertyType::Double)
                                           .attribute(FileName, u"fileName"_s, PropertyType::Text)
                                           .attribute(CreatedAt, u"createdAt"_s, PropertyType::Date)
                                           .toOne(MeetingRef, u"meeting"_s, &Meeting::schemaMetadata)
                                           .build();
    return schema;
}

Screenshot::Screenshot(QUuid id, double offset, QString fileName, Date createdAt, std::optional<Meeting> meeting)
    : Record(schemaMetadata())
{
    if (!RecordPaths::isSafeRelativePath(fileName))
        throw RecordError::unsafeScreenshotPath(fileName);
    initialize(Id, id);
    initialize(Offset, offset);
    initialize(FileName, std::move(fileName));
    initialize(CreatedAt, createdAt);
    setMeeting(meeting);
}

QString Screenshot::newImageFileName()
{
    return u"shots/"_s + uuidText(QUuid::createUuid()) + u".png"_s;
}

std::optional<QString> Screenshot::imageURL() const
{
    return imageURL(AppSettings::StorageLocation::current().recordingsRoot);
}

std::optional<QString> Screenshot::imageURL(const QString &recordingsRoot) const
{
    std::optional<Meeting> owner = meeting();
    if (!owner)
        return std::nullopt;
    std::optional<QString> folder = owner->recordingFolderPath(recordingsRoot);
    if (!folder)
        return std::nullopt;
    return RecordPaths::descendant(*folder, fileName());
}

} // namespace sayloom
