#include "records/Meeting.h"

#include "foundation/UuidText.h"
#include "records/Attachment.h"
#include "records/Bookmark.h"
#include "records/Project.h"
#include "records/RecordError.h"
#include "records/RecordPaths.h"
#include "records/ScenarioResult.h"
#include "records/Screenshot.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "settings/AppSettings.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {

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
            .attribute(SummaryEditedByUser, u"summaryEditedByUser"_s, PropertyType::Bool, Value(false))
            .optional(RecognitionLog, u"recognitionLog"_s, PropertyType::Text)
            .attribute(MicTrackTruncated, u"micTrackTruncated"_s, PropertyType::Bool, Value(false))
            .attribute(SystemTrackTruncated, u"systemTrackTruncated"_s, PropertyType::Bool, Value(false))
            .attribute(SystemTrackGapSeconds, u"systemTrackGapSeconds"_s, PropertyType::Double, Value(0.0))
            .attribute(RecordingInterrupted, u"recordingInterrupted"_s, PropertyType::Bool, Value(false))
            .attribute(RecordingRecoverable, u"recordingRecoverable"_s, PropertyType::Bool, Value(false))
            .attribute(SourceApp, u"sourceApp"_s, PropertyType::Text, Value(u""_s))
            .attribute(SourceAppBundleID, u"sourceAppBundleID"_s, PropertyType::Text, Value(u""_s))
            .attribute(ImportedMixedTrack, u"importedMixedTrack"_s, PropertyType::Bool, Value(false))
            .attribute(ImportedSourceName, u"importedSourceName"_s, PropertyType::Text, Value(u""_s))
            .attribute(ImportedSourceKey, u"importedSourceKey"_s, PropertyType::Text, Value(u""_s))
            .attribute(ImportedOwnerResolved, u"importedOwnerResolved"_s, PropertyType::Bool, Value(false))
            .optional(MicGateData, u"micGateData"_s, PropertyType::Bytes)
            .optional(CalendarEventData, u"calendarEventData"_s, PropertyType::Bytes)
            .attribute(CalendarEventTitle, u"calendarEventTitle"_s, PropertyType::Text, Value(u""_s))
            .attribute(CalendarLinkStateRaw, u"calendarLinkStateRaw"_s, PropertyType::Text, Value(u""_s))
            .optional(CalendarCandidatesData, u"calendarCandidatesData"_s, PropertyType::Bytes)
            .optional(CallRosterData, u"callRosterData"_s, PropertyType::Bytes)
            .attribute(CallRosterService, u"callRosterService"_s, PropertyType::Text, Value(u""_s))
            .attribute(CallRosterDiscardedSessions, u"callRosterDiscardedSessions"_s, PropertyType::Int, Value(qint64(0)))
            .toMany(Utterances, u"utterances"_s, &Utterance::schemaMetadata, Relationship{DeleteRule::Cascade, u"meeting"_s})
            .toMany(ScenarioResults, u"scenarioResults"_s, &ScenarioResult::schemaMetadata,
                    Relationship{DeleteRule::Cascade, u"meeting"_s})
            .toMany(Bookmarks, u"bookmarks"_s, &Bookmark::schemaMetadata, Relationship{DeleteRule::Cascade, u"meeting"_s})
            .toMany(Screenshots, u"screenshots"_s, &Screenshot::schemaMetadata, Relationship{DeleteRule::Cascade, u"meeting"_s})
            .toMany(Attachments, u"attachments"_s, &Attachment::schemaMetadata, Relationship{DeleteRule::Cascade, u"meeting"_s})
            .toMany(ParticipantSpeakers, u"participantSpeakers"_s, &Speaker::schemaMetadata,
                    Relationship{DeleteRule::Nullify, u"meetings"_s})
            .toMany(Projects, u"projects"_s, &Project::schemaMetadata)
            .attribute(HasImproved, u"hasImproved"_s, PropertyType::Bool, Value(false))
            .build();
    return schema;
}

Meeting::Meeting(QUuid id, QString title, Date startedAt, double duration, QString processingState,
                 std::optional<QString> audioFolder, bool isFavorite, std::optional<QString> summary,
                 std::optional<QString> recognitionLog, bool importedMixedTrack, QString importedSourceName,
                 QString importedSourceKey)
    : Meeting(id, std::move(title), startedAt, duration, std::move(processingState), std::move(audioFolder), isFavorite,
              std::move(summary), std::move(recognitionLog), importedMixedTrack, std::move(importedSourceName),
              std::move(importedSourceKey), QList<Utterance>())
{
}

Meeting::Meeting(QUuid id, QString title, Date startedAt, double duration, QString processingState,
                 std::optional<QString> audioFolder, bool isFavorite, std::optional<QString> summary,
                 std::optional<QString> recognitionLog, bool importedMixedTrack, QString importedSourceName,
                 QString importedSourceKey, const QList<Utterance> &utterances)
    : Record(schemaMetadata())
{
    if (audioFolder && !RecordPaths::isSafeComponent(*audioFolder))
        throw RecordError::unsafeAudioFolder(*audioFolder);
    initialize(Id, id);
    initialize(Title, std::move(title));
    initialize(StartedAt, startedAt);
    initialize(Duration, duration);
    initialize(ProcessingState, std::move(processingState));
    initialize(AudioFolder, toValue(audioFolder));
    initialize(IsFavorite, isFavorite);
    initialize(Summary, toValue(summary));
    initialize(RecognitionLog, toValue(recognitionLog));
    initialize(ImportedMixedTrack, importedMixedTrack);
    initialize(ImportedSourceName, std::move(importedSourceName));
    initialize(ImportedSourceKey, std::move(importedSourceKey));
    if (!utterances.isEmpty())
        setToMany(Utterances, utterances);
}

QString Meeting::newAudioFolderName()
{
    return uuidText(QUuid::createUuid());
}

QList<Utterance> Meeting::utterances() const { return getToMany<Utterance>(Utterances); }
void Meeting::setUtterances(const QList<Utterance> &value) { setToMany(Utterances, value); }
QList<ScenarioResult> Meeting::scenarioResults() const { return getToMany<ScenarioResult>(ScenarioResults); }
void Meeting::setScenarioResults(const QList<ScenarioResult> &value) { setToMany(ScenarioResults, value); }
QList<Bookmark> Meeting::bookmarks() const { return getToMany<Bookmark>(Bookmarks); }
void Meeting::setBookmarks(const QList<Bookmark> &value) { setToMany(Bookmarks, value); }
QList<Screenshot> Meeting::screenshots() const { return getToMany<Screenshot>(Screenshots); }
void Meeting::setScreenshots(const QList<Screenshot> &value) { setToMany(Screenshots, value); }
QList<Attachment> Meeting::attachments() const { return getToMany<Attachment>(Attachments); }
void Meeting::setAttachments(const QList<Attachment> &value) { setToMany(Attachments, value); }
QList<Speaker> Meeting::participantSpeakers() const { return getToMany<Speaker>(ParticipantSpeakers); }
void Meeting::setParticipantSpeakers(const QList<Speaker> &value) { setToMany(ParticipantSpeakers, value); }
QList<Project> Meeting::projects() const { return getToMany<Project>(Projects); }
void Meeting::setProjects(const QList<Project> &value) { setToMany(Projects, value); }

std::optional<MeetingPhase> Meeting::phase() const
{
    return MeetingPhases::fromRawValue(processingState());
}

std::optional<MicEchoGate> Meeting::micGate() const
{
    return MicEchoGate::decode(micGateData());
}

std::optional<QString> Meeting::recordingFolderPath(const QString &recordingsRoot) const
{
    std::optional<QString> folder = audioFolder();
    if (!folder)
        return std::nullopt;
    return RecordPaths::child(recordingsRoot, *folder);
}

std::optional<QString> Meeting::recordingFolderPath() const
{
    return recordingFolderPath(AppSettings::StorageLocation::current().recordingsRoot);
}

namespace {

// The speakers of `lines` at their first line, distinct by id, then only the live ones.
QList<Speaker> speakersInOrder(const QList<Utterance> &lines)
{
    QSet<QUuid> seen;
    QList<Speaker> speakers;
    for (const Utterance &line : lines) {
        std::optional<Speaker> speaker = line.speaker();
        if (!speaker)
            continue;
        QUuid id = speaker->id();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        speakers.append(*speaker);
    }
    return liveModels(speakers);
}

QList<Utterance> inTimeOrder(QList<Utterance> lines)
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    return lines;
}

} // namespace

QList<Speaker> Meeting::speakers() const
{
    return speakersInOrder(inTimeOrder(liveModels(utterances())));
}

void Meeting::refreshDerivedFields()
{
    const QList<Utterance> lines = liveModels(utterances());
    setParticipantSpeakers(speakersInOrder(lines));
    bool improved = std::any_of(lines.begin(), lines.end(),
                                [](const Utterance &line) { return line.correctedText().has_value(); });
    setHasImproved(improved);
}

bool Meeting::hasCorrectedText() const
{
    const QList<Utterance> lines = liveModels(utterances());
    return std::any_of(lines.begin(), lines.end(), [](const Utterance &line) { return line.correctedText().has_value(); });
}

bool Meeting::hasUserContent() const
{
    if (!liveModels(bookmarks()).isEmpty())
        return true;
    if (!liveModels(screenshots()).isEmpty())
        return true;
    if (!liveModels(attachments()).isEmpty())
        return true;
    return hasManualEdits();
}

bool Meeting::hasManualEdits() const
{
    if (summaryEditedByUser())
        return true;
    const QList<ScenarioResult> results = liveModels(scenarioResults());
    return std::any_of(results.begin(), results.end(), [](const ScenarioResult &result) { return result.editedByUser(); });
}

int Meeting::unnamedSpeakerCount() const
{
    return sayloom::unnamedSpeakerCount(liveModels(participantSpeakers()));
}

std::optional<ScenarioResult> Meeting::scenarioResult(const QUuid &scenarioID) const
{
    for (const ScenarioResult &result : scenarioResults()) {
        if (result.scenarioID() == scenarioID)
            return result;
    }
    return std::nullopt;
}

QString Meeting::transcriptText() const
{
    QStringList lines;
    for (const Utterance &line : inTimeOrder(liveModels(utterances())))
        lines.append(line.speakerName() + u": "_s + line.displayText());
    return lines.join(u'\n');
}

const QStringList &Meeting::listFetchKeyPaths()
{
    static const QStringList keyPaths = {
        u"id"_s, u"title"_s, u"startedAt"_s, u"duration"_s, u"processingState"_s, u"audioFolder"_s,
        u"isFavorite"_s, u"summary"_s, u"summaryEditedByUser"_s, u"micTrackTruncated"_s,
        u"systemTrackTruncated"_s, u"systemTrackGapSeconds"_s, u"recordingInterrupted"_s,
        u"recordingRecoverable"_s, u"sourceApp"_s, u"sourceAppBundleID"_s, u"importedMixedTrack"_s,
        u"importedSourceName"_s, u"importedSourceKey"_s, u"importedOwnerResolved"_s, u"calendarEventData"_s,
        u"calendarEventTitle"_s, u"calendarLinkStateRaw"_s, u"calendarCandidatesData"_s, u"hasImproved"_s,
        u"callRosterService"_s, u"callRosterDiscardedSessions"_s,
    };
    return keyPaths;
}

} // namespace sayloom
