#pragma once

// Record types for the store's tests, shaped like the archive's records: a meeting owns its lines
// and bookmarks (cascade), lines name a speaker without an inverse, meetings and speakers list
// each other (many-to-many declared on the meeting's side), projects file meetings
// (many-to-many declared on the project's side), and a bookmark keeps an enumeration as text.

#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/RawTextEnum.h"
#include "store/Record.h"

#include <QUuid>

namespace sayloom::testing {

class Meeting;
class Utterance;
class Speaker;
class Project;
class Bookmark;

class Speaker : public Record {
public:
    enum Property { Id, Name, ColorIndex, RelationRaw, VoiceHintPersonId, VoiceEmbedding, CreatedAt, Meetings };
    static const EntitySchema &schemaMetadata();

    Speaker(QUuid id, QString name);
    explicit Speaker(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    QUuid id() const { return get<QUuid>(Id); }
    QString name() const { return get<QString>(Name); }
    void setName(const QString &value) { set(Name, value); }
    qint64 colorIndex() const { return get<qint64>(ColorIndex); }
    void setColorIndex(qint64 value) { set(ColorIndex, value); }
    QString relationRaw() const { return get<QString>(RelationRaw); }
    std::optional<QUuid> voiceHintPersonId() const { return get<std::optional<QUuid>>(VoiceHintPersonId); }
    void setVoiceHintPersonId(const std::optional<QUuid> &value) { set(VoiceHintPersonId, value); }
    std::optional<QByteArray> voiceEmbedding() const { return get<std::optional<QByteArray>>(VoiceEmbedding); }
    void setVoiceEmbedding(const std::optional<QByteArray> &value) { set(VoiceEmbedding, value); }
    Date createdAt() const { return get<Date>(CreatedAt); }
    QList<Meeting> meetings() const;
};

class Meeting : public Record {
public:
    enum Property {
        Id, Title, StartedAt, Duration, ProcessingState, AudioFolder, IsFavorite, Summary, SourceApp,
        MicGateData, CallRosterDiscardedSessions, Utterances, Bookmarks, ParticipantSpeakers, Projects
    };
    static const EntitySchema &schemaMetadata();

    Meeting(QUuid id, QString title, Date startedAt, double duration, QString processingState);
    explicit Meeting(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    QUuid id() const { return get<QUuid>(Id); }
    QString title() const { return get<QString>(Title); }
    void setTitle(const QString &value) { set(Title, value); }
    Date startedAt() const { return get<Date>(StartedAt); }
    double duration() const { return get<double>(Duration); }
    QString processingState() const { return get<QString>(ProcessingState); }
    void setProcessingState(const QString &value) { set(ProcessingState, value); }
    std::optional<QString> audioFolder() const { return get<std::optional<QString>>(AudioFolder); }
    void setAudioFolder(const std::optional<QString> &value) { set(AudioFolder, value); }
    bool isFavorite() const { return get<bool>(IsFavorite); }
    void setFavorite(bool value) { set(IsFavorite, value); }
    std::optional<QString> summary() const { return get<std::optional<QString>>(Summary); }
    void setSummary(const std::optional<QString> &value) { set(Summary, value); }
    QString sourceApp() const { return get<QString>(SourceApp); }
    void setSourceApp(const QString &value) { set(SourceApp, value); }
    std::optional<QByteArray> micGateData() const { return get<std::optional<QByteArray>>(MicGateData); }
    void setMicGateData(const std::optional<QByteArray> &value) { set(MicGateData, value); }
    qint64 callRosterDiscardedSessions() const { return get<qint64>(CallRosterDiscardedSessions); }

    QList<Utterance> utterances() const;
    void setUtterances(const QList<Utterance> &value);
    template <class F>
    void changeUtterances(F &&change) { changeInPlace<QList<Utterance>>(Utterances, std::forward<F>(change)); }
    QList<Bookmark> bookmarks() const;
    QList<Speaker> participantSpeakers() const;
    void setParticipantSpeakers(const QList<Speaker> &value);
    QList<Project> projects() const;
};

class Utterance : public Record {
public:
    enum Property { Id, Start, End, Text, CorrectedText, RecognitionDistance, Embedding, SpeakerRef, MeetingRef };
    static const EntitySchema &schemaMetadata();

    Utterance(QUuid id, double start, double end, QString text, std::optional<QString> correctedText = {},
              std::optional<testing::Speaker> speaker = {}, std::optional<float> recognitionDistance = {},
              std::optional<QByteArray> embedding = {});
    explicit Utterance(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    QUuid id() const { return get<QUuid>(Id); }
    double start() const { return get<double>(Start); }
    void setStart(double value) { set(Start, value); }
    double end() const { return get<double>(End); }
    QString text() const { return get<QString>(Text); }
    void setText(const QString &value) { set(Text, value); }
    std::optional<QString> correctedText() const { return get<std::optional<QString>>(CorrectedText); }
    void setCorrectedText(const std::optional<QString> &value) { set(CorrectedText, value); }
    std::optional<float> recognitionDistance() const { return get<std::optional<float>>(RecognitionDistance); }
    std::optional<QByteArray> embedding() const { return get<std::optional<QByteArray>>(Embedding); }
    void setEmbedding(const std::optional<QByteArray> &value) { set(Embedding, value); }
    std::optional<testing::Speaker> speaker() const { return getToOne<testing::Speaker>(SpeakerRef); }
    void setSpeaker(const std::optional<testing::Speaker> &value) { Record::setToOne(SpeakerRef, value); }
    std::optional<testing::Meeting> meeting() const { return getToOne<testing::Meeting>(MeetingRef); }
    void setMeeting(const std::optional<testing::Meeting> &value) { Record::setToOne(MeetingRef, value); }
};

class Project : public Record {
public:
    enum Property { Id, Name, SortIndex, Meetings, PinnedSpeakers };
    static const EntitySchema &schemaMetadata();

    Project(QUuid id, QString name);
    explicit Project(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    QString name() const { return get<QString>(Name); }
    QList<Meeting> meetings() const;
    void setMeetings(const QList<Meeting> &value);
    // A to-many list without an inverse.
    QList<Speaker> pinnedSpeakers() const { return getToMany<Speaker>(PinnedSpeakers); }
    void setPinnedSpeakers(const QList<Speaker> &value) { setToMany(PinnedSpeakers, value); }
};

enum class BookmarkKind { important, question, todo, decision, note };
inline constexpr RawTextCase<BookmarkKind> bookmarkKinds[] = {
    {BookmarkKind::important, u"important"}, {BookmarkKind::question, u"question"}, {BookmarkKind::todo, u"todo"},
    {BookmarkKind::decision, u"decision"},   {BookmarkKind::note, u"note"},
};

class Bookmark : public Record {
public:
    enum Property { Id, Offset, KindRaw, Note, MeetingRef };
    static const EntitySchema &schemaMetadata();

    Bookmark(QUuid id, double offset, BookmarkKind kind);
    explicit Bookmark(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    QString kindRaw() const { return get<QString>(KindRaw); }
    void setKindRaw(const QString &value) { set(KindRaw, value); }
    BookmarkKind kind() const
    {
        return caseFromRawText<BookmarkKind>(kindRaw(), bookmarkKinds).value_or(BookmarkKind::important);
    }
    void setKind(BookmarkKind kind) { setKindRaw(rawTextOfCase<BookmarkKind>(kind, bookmarkKinds)); }
    std::optional<testing::Meeting> meeting() const { return getToOne<testing::Meeting>(MeetingRef); }
    void setMeeting(const std::optional<testing::Meeting> &value) { Record::setToOne(MeetingRef, value); }
};

// The schema of these types at `version`.
Schema testSchema(int version = 1);

// A fresh folder per test, removed at the end.
class StoreFolder {
public:
    StoreFolder();
    ~StoreFolder();
    QString path(const QString &name = QStringLiteral("default.store")) const;

private:
    QString m_root;
};

} // namespace sayloom::testing
