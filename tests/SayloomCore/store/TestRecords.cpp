#include "TestRecords.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace sayloom::testing {

const EntitySchema &Speaker::schemaMetadata()
{
    static const EntitySchema schema = EntitySchema::Builder(u"Speaker"_s)
                                           .attribute(Id, u"id"_s, PropertyType::Uuid)
                                           .attribute(Name, u"name"_s, PropertyType::Text)
                                           .attribute(ColorIndex, u"colorIndex"_s, PropertyType::Int, Value(qint64(-1)))
                                           .attribute(RelationRaw, u"relationRaw"_s, PropertyType::Text, Value(u""_s))
                                           .optional(VoiceHintPersonId, u"voiceHintPersonID"_s, PropertyType::Uuid)
                                           .optional(VoiceEmbedding, u"voiceEmbedding"_s, PropertyType::Bytes)
                                           .attribute(CreatedAt, u"createdAt"_s, PropertyType::Date)
                                           .toMany(Meetings, u"meetings"_s, &Meeting::schemaMetadata)
                                           .build();
    return schema;
}

Speaker::Speaker(QUuid id, QString name) : Record(schemaMetadata())
{
    initialize(Id, id);
    initialize(Name, name);
    initialize(CreatedAt, Date(1700000000));
}

QList<Meeting> Speaker::meetings() const
{
    return getToMany<Meeting>(Meetings);
}

const EntitySchema &Meeting::schemaMetadata()
{
    static const EntitySchema schema =
        EntitySchema::Builder(u"Meeting"_s)
            .attribute(Id, u"id"_s, PropertyType::Uuid)
            .attribute(Title, u"title"_s, PropertyType::Text)
            .attribute(StartedAt, u"startedAt"_s, PropertyType::Date)
            .attribute(Duration, u"duration"_s, PropertyType::Double)
            .attribute(ProcessingState, u"processingState"_s, PropertyType::Text)
            .optional(AudioFolder, u"audioFolder"_s, PropertyType::Text)
            .attribute(IsFavorite, u"isFavorite"_s, PropertyType::Bool, Value(false))
            .optional(Summary, u"summary"_s, PropertyType::Text)
            .attribute(SourceApp, u"sourceApp"_s, PropertyType::Text, Value(u""_s))
            .optional(MicGateData, u"micGateData"_s, PropertyType::Bytes)
            .attribute(CallRosterDiscardedSessions, u"callRosterDiscardedSessions"_s, PropertyType::Int, Value(qint64(0)))
            .toMany(Utterances, u"utterances"_s, &Utterance::schemaMetadata, Relationship{DeleteRule::Cascade, u"meeting"_s})
            .toMany(Bookmarks, u"bookmarks"_s, &Bookmark::schemaMetadata, Relationship{DeleteRule::Cascade, u"meeting"_s})
            .toMany(ParticipantSpeakers, u"participantSpeakers"_s, &Speaker::schemaMetadata,
                    Relationship{DeleteRule::Nullify, u"meetings"_s})
            .toMany(Projects, u"projects"_s, &Project::schemaMetadata)
            .build();
    return schema;
}

Meeting::Meeting(QUuid id, QString title, Date startedAt, double duration, QString processingState)
    : Record(schemaMetadata())
{
    initialize(Id, id);
    initialize(Title, title);
    initialize(StartedAt, startedAt);
    initialize(Duration, duration);
    initialize(ProcessingState, processingState);
}

QList<Utterance> Meeting::utterances() const
{
    return getToMany<Utterance>(Utterances);
}

void Meeting::setUtterances(const QList<Utterance> &value)
{
    setToMany(Utterances, value);
}

QList<Bookmark> Meeting::bookmarks() const
{
    return getToMany<Bookmark>(Bookmarks);
}

QList<Speaker> Meeting::participantSpeakers() const
{
    return getToMany<Speaker>(ParticipantSpeakers);
}

void Meeting::setParticipantSpeakers(const QList<Speaker> &value)
{
    setToMany(ParticipantSpeakers, value);
}

QList<Project> Meeting::projects() const
{
    return getToMany<Project>(Projects);
}

const EntitySchema &Utterance::schemaMetadata()
{
    static const EntitySchema schema = EntitySchema::Builder(u"Utterance"_s)
                                           .attribute(Id, u"id"_s, PropertyType::Uuid)
                                           .attribute(Start, u"start"_s, PropertyType::Double)
                                           .attribute(End, u"end"_s, PropertyType::Double)
                                           .attribute(Text, u"text"_s, PropertyType::Text)
                                           .optional(CorrectedText, u"correctedText"_s, PropertyType::Text)
                                           .optional(RecognitionDistance, u"recognitionDistance"_s, PropertyType::Float)
                                           .optional(Embedding, u"embedding"_s, PropertyType::Bytes)
                                           .toOne(SpeakerRef, u"speaker"_s, &Speaker::schemaMetadata)
                                           .toOne(MeetingRef, u"meeting"_s, &Meeting::schemaMetadata)
                                           .build();
    return schema;
}

Utterance::Utterance(QUuid id, double start, double end, QString text, std::optional<QString> correctedText,
                     std::optional<testing::Speaker> speaker, std::optional<float> recognitionDistance,
                     std::optional<QByteArray> embedding)
    : Record(schemaMetadata())
{
    initialize(Id, id);
    initialize(Start, start);
    initialize(End, end);
    initialize(Text, text);
    setCorrectedText(correctedText);
    setSpeaker(speaker);
    set(RecognitionDistance, recognitionDistance);
    setEmbedding(embedding);
}

const EntitySchema &Project::schemaMetadata()
{
    static const EntitySchema schema =
        EntitySchema::Builder(u"Project"_s)
            .attribute(Id, u"id"_s, PropertyType::Uuid)
            .attribute(Name, u"name"_s, PropertyType::Text)
            .attribute(SortIndex, u"sortIndex"_s, PropertyType::Int, Value(qint64(0)))
            .toMany(Meetings, u"meetings"_s, &Meeting::schemaMetadata, Relationship{DeleteRule::Nullify, u"projects"_s})
            .toMany(PinnedSpeakers, u"pinnedSpeakers"_s, &Speaker::schemaMetadata)
            .build();
    return schema;
}

Project::Project(QUuid id, QString name) : Record(schemaMetadata())
{
    initialize(Id, id);
    initialize(Name, name);
}

QList<Meeting> Project::meetings() const
{
    return getToMany<Meeting>(Meetings);
}

void Project::setMeetings(const QList<Meeting> &value)
{
    setToMany(Meetings, value);
}

const EntitySchema &Bookmark::schemaMetadata()
{
    static const EntitySchema schema = EntitySchema::Builder(u"Bookmark"_s)
                                           .attribute(Id, u"id"_s, PropertyType::Uuid)
                                           .attribute(Offset, u"offset"_s, PropertyType::Double)
                                           .attribute(KindRaw, u"kindRaw"_s, PropertyType::Text)
                                           .attribute(Note, u"note"_s, PropertyType::Text, Value(u""_s))
                                           .toOne(MeetingRef, u"meeting"_s, &Meeting::schemaMetadata)
                                           .build();
    return schema;
}

Bookmark::Bookmark(QUuid id, double offset, BookmarkKind kind) : Record(schemaMetadata())
{
    initialize(Id, id);
    initialize(Offset, offset);
    setKind(kind);
}

Schema testSchema(int version)
{
    Schema schema;
    schema.version = version;
    schema.entities = {&Meeting::schemaMetadata, &Utterance::schemaMetadata, &Speaker::schemaMetadata,
                       &Project::schemaMetadata, &Bookmark::schemaMetadata};
    return schema;
}

StoreFolder::StoreFolder()
{
    QTemporaryDir dir(QDir::tempPath() + u"/sayloom-store-XXXXXX"_s);
    dir.setAutoRemove(false);
    m_root = dir.path();
}

StoreFolder::~StoreFolder()
{
    QDir(m_root).removeRecursively();
}

QString StoreFolder::path(const QString &name) const
{
    return m_root + u'/' + name;
}

} // namespace sayloom::testing
