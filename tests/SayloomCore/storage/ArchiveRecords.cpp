#include "ArchiveRecords.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace sayloom::testing {

const EntitySchema &Meeting::schemaMetadata()
{
    static const EntitySchema schema =
        EntitySchema::Builder(u"Meeting"_s)
            .attribute(Id, u"id"_s, PropertyType::Uuid)
            .attribute(Title, u"title"_s, PropertyType::Text)
            .attribute(StartedAt, u"startedAt"_s, PropertyType::Date)
            .attribute(ProcessingState, u"processingState"_s, PropertyType::Text)
            .optional(AudioFolder, u"audioFolder"_s, PropertyType::Text)
            .toMany(Utterances, u"utterances"_s, &Utterance::schemaMetadata, Relationship{DeleteRule::Cascade, u"meeting"_s})
            .build();
    return schema;
}

Meeting::Meeting(QString title, Date startedAt, QString processingState, std::optional<QString> audioFolder)
    : Record(schemaMetadata())
{
    initialize(Id, QUuid::createUuid());
    initialize(Title, title);
    initialize(StartedAt, startedAt);
    initialize(ProcessingState, processingState);
    initialize(AudioFolder, toValue(audioFolder));
}

const EntitySchema &Utterance::schemaMetadata()
{
    static const EntitySchema schema = EntitySchema::Builder(u"Utterance"_s)
                                           .attribute(Id, u"id"_s, PropertyType::Uuid)
                                           .attribute(Text, u"text"_s, PropertyType::Text)
                                           .toOne(MeetingRef, u"meeting"_s, &Meeting::schemaMetadata)
                                           .build();
    return schema;
}

Utterance::Utterance(QString text, const Meeting &meeting) : Record(schemaMetadata())
{
    initialize(Id, QUuid::createUuid());
    initialize(Text, text);
    Record::setToOne(MeetingRef, meeting);
}

const EntitySchema &Speaker::schemaMetadata()
{
    static const EntitySchema schema = EntitySchema::Builder(u"Speaker"_s)
                                           .attribute(Id, u"id"_s, PropertyType::Uuid)
                                           .attribute(Name, u"name"_s, PropertyType::Text)
                                           .build();
    return schema;
}

Speaker::Speaker(QString name) : Record(schemaMetadata())
{
    initialize(Id, QUuid::createUuid());
    initialize(Name, name);
}

const EntitySchema &Attachment::schemaMetadata()
{
    static const EntitySchema schema = EntitySchema::Builder(u"Attachment"_s)
                                           .attribute(Id, u"id"_s, PropertyType::Uuid)
                                           .attribute(FileName, u"fileName"_s, PropertyType::Text)
                                           .attribute(ByteSize, u"byteSize"_s, PropertyType::Int)
                                           .toOne(MeetingRef, u"meeting"_s, &Meeting::schemaMetadata)
                                           .build();
    return schema;
}

Attachment::Attachment(QUuid id, QString fileName, qint64 byteSize) : Record(schemaMetadata())
{
    initialize(Id, id);
    initialize(FileName, fileName);
    initialize(ByteSize, byteSize);
}

Schema archiveTestSchema()
{
    return Schema{1, {&Meeting::schemaMetadata, &Utterance::schemaMetadata, &Speaker::schemaMetadata, &Attachment::schemaMetadata}, {}};
}

DataFolder::DataFolder()
{
    m_dataDir = m_parent.filePath(u"Data"_s);
    AppSettings::StorageLocation::setCustomDataDirectory(m_dataDir);
}

DataFolder::~DataFolder()
{
    AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
}

QString DataFolder::file(const QString &relative) const
{
    return QDir(m_dataDir).filePath(relative);
}

} // namespace sayloom::testing
