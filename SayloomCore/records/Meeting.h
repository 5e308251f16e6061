#pragma once

#include "echo/MicEchoGate.h"
#include "records/MeetingPhase.h"
#include "store/Record.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace sayloom {

class Attachment;
class Bookmark;
class Project;
class ScenarioResult;
class Screenshot;
class Speaker;
class Utterance;

// One recorded or imported meeting, the root of the archive. It owns its lines, scenario
// results, bookmarks, screenshots and attachments (deleted with it) and lists its speakers and
// projects (which outlive it). Accessors store and return values only; the companion fields
// (summary and its edited flag, the calendar and roster fields, the cached participants and
// improved flag) are kept consistent by their writers.
class Meeting : public Record {
public:
    enum Property {
        Id, Title, StartedAt, Duration, ProcessingState, AudioFolder, IsFavorite, Summary,
        SummaryEditedByUser, RecognitionLog, MicTrackTruncated, SystemTrackTruncated, SystemTrackGapSeconds,
        RecordingInterrupted, RecordingRecoverable, SourceApp, SourceAppBundleID, ImportedMixedTrack,
        ImportedSourceName, ImportedSourceKey, ImportedOwnerResolved, MicGateData, CalendarEventData,
        CalendarEventTitle, CalendarLinkStateRaw, CalendarCandidatesData, CallRosterData, CallRosterService,
        CallRosterDiscardedSessions, Utterances, ScenarioResults, Bookmarks, Screenshots, Attachments,
        ParticipantSpeakers, Projects, HasImproved
    };
    static const EntitySchema &schemaMetadata();

    // A new meeting in no context. Refuses (`RecordError`) an `audioFolder` that is not one plain
    // folder name. Lines are attached afterwards by setting `Utterance::setMeeting`.
    Meeting(QUuid id, QString title, Date startedAt, double duration = 0.0, QString processingState = QStringLiteral("done"),
            std::optional<QString> audioFolder = std::nullopt, bool isFavorite = false,
            std::optional<QString> summary = std::nullopt, std::optional<QString> recognitionLog = std::nullopt,
            bool importedMixedTrack = false, QString importedSourceName = QString(),
            QString importedSourceKey = QString());
    Meeting(QUuid id, QString title, Date startedAt, double duration, QString processingState,
            std::optional<QString> audioFolder, bool isFavorite, std::optional<QString> summary,
            std::optional<QString> recognitionLog, bool importedMixedTrack, QString importedSourceName,
            QString importedSourceKey, const QList<Utterance> &utterances);
    explicit Meeting(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    // The folder name of a new recording: a fresh UUID in its upper-case text form.
    static QString newAudioFolderName();

    QUuid id() const { return get<QUuid>(Id); }
    void setId(const QUuid &value) { set(Id, value); }
    QString title() const { return get<QString>(Title); }
    void setTitle(const QString &value) { set(Title, value); }
    Date startedAt() const { return get<Date>(StartedAt); }
    void setStartedAt(Date value) { set(StartedAt, value); }
    double duration() const { return get<double>(Duration); }
    void setDuration(double value) { set(Duration, value); }
    QString processingState() const { return get<QString>(ProcessingState); }
    void setProcessingState(const QString &value) { set(ProcessingState, value); }
    std::optional<QString> audioFolder() const { return get<std::optional<QString>>(AudioFolder); }
    void setAudioFolder(const std::optional<QString> &value) { set(AudioFolder, value); }
    bool isFavorite() const { return get<bool>(IsFavorite); }
    void setIsFavorite(bool value) { set(IsFavorite, value); }
    std::optional<QString> summary() const { return get<std::optional<QString>>(Summary); }
    void setSummary(const std::optional<QString> &value) { set(Summary, value); }
    bool summaryEditedByUser() const { return get<bool>(SummaryEditedByUser); }
    void setSummaryEditedByUser(bool value) { set(SummaryEditedByUser, value); }
    std::optional<QString> recognitionLog() const { return get<std::optional<QString>>(RecognitionLog); }
    void setRecognitionLog(const std::optional<QString> &value) { set(RecognitionLog, value); }
    bool micTrackTruncated() const { return get<bool>(MicTrackTruncated); }
    void setMicTrackTruncated(bool value) { set(MicTrackTruncated, value); }
    bool systemTrackTruncated() const { return get<bool>(SystemTrackTruncated); }
    void setSystemTrackTruncated(bool value) { set(SystemTrackTruncated, value); }
    double systemTrackGapSeconds() const { return get<double>(SystemTrackGapSeconds); }
    void setSystemTrackGapSeconds(double value) { set(SystemTrackGapSeconds, value); }
    bool recordingInterrupted() const { return get<bool>(RecordingInterrupted); }
    void setRecordingInterrupted(bool value) { set(RecordingInterrupted, value); }
    bool recordingRecoverable() const { return get<bool>(RecordingRecoverable); }
    void setRecordingRecoverable(bool value) { set(RecordingRecoverable, value); }
    QString sourceApp() const { return get<QString>(SourceApp); }
    void setSourceApp(const QString &value) { set(SourceApp, value); }
    QString sourceAppBundleID() const { return get<QString>(SourceAppBundleID); }
    void setSourceAppBundleID(const QString &value) { set(SourceAppBundleID, value); }
    bool importedMixedTrack() const { return get<bool>(ImportedMixedTrack); }
    void setImportedMixedTrack(bool value) { set(ImportedMixedTrack, value); }
    QString importedSourceName() const { return get<QString>(ImportedSourceName); }
    void setImportedSourceName(const QString &value) { set(ImportedSourceName, value); }
    QString importedSourceKey() const { return get<QString>(ImportedSourceKey); }
    void setImportedSourceKey(const QString &value) { set(ImportedSourceKey, value); }
    bool importedOwnerResolved() const { return get<bool>(ImportedOwnerResolved); }
    void setImportedOwnerResolved(bool value) { set(ImportedOwnerResolved, value); }
    std::optional<QByteArray> micGateData() const { return get<std::optional<QByteArray>>(MicGateData); }
    void setMicGateData(const std::optional<QByteArray> &value) { set(MicGateData, value); }
    std::optional<QByteArray> calendarEventData() const { return get<std::optional<QByteArray>>(CalendarEventData); }
    void setCalendarEventData(const std::optional<QByteArray> &value) { set(CalendarEventData, value); }
    QString calendarEventTitle() const { return get<QString>(CalendarEventTitle); }
    void setCalendarEventTitle(const QString &value) { set(CalendarEventTitle, value); }
    QString calendarLinkStateRaw() const { return get<QString>(CalendarLinkStateRaw); }
    void setCalendarLinkStateRaw(const QString &value) { set(CalendarLinkStateRaw, value); }
    std::optional<QByteArray> calendarCandidatesData() const { return get<std::optional<QByteArray>>(CalendarCandidatesData); }
    void setCalendarCandidatesData(const std::optional<QByteArray> &value) { set(CalendarCandidatesData, value); }
    std::optional<QByteArray> callRosterData() const { return get<std::optional<QByteArray>>(CallRosterData); }
    void setCallRosterData(const std::optional<QByteArray> &value) { set(CallRosterData, value); }
    QString callRosterService() const { return get<QString>(CallRosterService); }
    void setCallRosterService(const QString &value) { set(CallRosterService, value); }
    qint64 callRosterDiscardedSessions() const { return get<qint64>(CallRosterDiscardedSessions); }
    void setCallRosterDiscardedSessions(qint64 value) { set(CallRosterDiscardedSessions, value); }
    bool hasImproved() const { return get<bool>(HasImproved); }
    void setHasImproved(bool value) { set(HasImproved, value); }

    // Relationships (in no particular order; readers sort).
    QList<Utterance> utterances() const;
    void setUtterances(const QList<Utterance> &value);
    QList<ScenarioResult> scenarioResults() const;
    void setScenarioResults(const QList<ScenarioResult> &value);
    QList<Bookmark> bookmarks() const;
    void setBookmarks(const QList<Bookmark> &value);
    QList<Screenshot> screenshots() const;
    void setScreenshots(const QList<Screenshot> &value);
    QList<Attachment> attachments() const;
    void setAttachments(const QList<Attachment> &value);
    QList<Speaker> participantSpeakers() const;
    void setParticipantSpeakers(const QList<Speaker> &value);
    QList<Project> projects() const;
    void setProjects(const QList<Project> &value);

    // ---- Phase -----------------------------------------------------------------------------

    // `processingState` read as a phase; none for any other text.
    std::optional<MeetingPhase> phase() const;

    // ---- Microphone gate -------------------------------------------------------------------

    // `micGateData` decoded; none when absent or unreadable.
    std::optional<MicEchoGate> micGate() const;

    // ---- Recording folder ------------------------------------------------------------------

    // The meeting's recording folder under `recordingsRoot`: none when the meeting has no folder
    // or its stored name is not one plain folder name (never a path outside the root).
    std::optional<QString> recordingFolderPath(const QString &recordingsRoot) const;
    std::optional<QString> recordingFolderPath() const;   // under the storage location in force

    // ---- Content queries -------------------------------------------------------------------

    // The live speakers of the live lines, distinct by id, in order of first appearance in time.
    QList<Speaker> speakers() const;
    // Rewrites `participantSpeakers` (first appearance in relationship order) and `hasImproved`.
    void refreshDerivedFields();
    // Some live line has a corrected text (even an empty one).
    bool hasCorrectedText() const;
    // A live bookmark, screenshot or attachment, or manual edits.
    bool hasUserContent() const;
    // A hand-edited summary or a live hand-edited scenario result.
    bool hasManualEdits() const;
    // Live participants that are unnamed, not the owner and not named like the owner.
    int unnamedSpeakerCount() const;
    // The first of `scenarioResults` with this scenario id.
    std::optional<ScenarioResult> scenarioResult(const QUuid &scenarioID) const;
    // "<speaker>: <text>" per live line in time order, joined by "\n".
    QString transcriptText() const;
    // The 27 fields the meeting list loads.
    static const QStringList &listFetchKeyPaths();
};

} // namespace sayloom
