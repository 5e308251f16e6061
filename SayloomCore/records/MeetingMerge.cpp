#include "records/MeetingMerge.h"

#include "assistant/Conversation.h"
#include "foundation/Log.h"
#include "foundation/UuidText.h"
#include "recognition/SpeakerStore.h"
#include "records/Attachment.h"
#include "records/Bookmark.h"
#include "records/MeetingEditSupport.h"
#include "records/MeetingLineQueries.h"
#include "records/Project.h"
#include "records/ScenarioResult.h"
#include "records/Screenshot.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "roster/CallRoster.h"
#include "store/ModelContext.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom::MeetingMerge {

namespace {

using MeetingEditSupport::notBelowZero;

void moveContent(Meeting &first, const Meeting &part, double offset, const QList<Utterance> &lines, ModelContext &context)
{
    for (Utterance line : lines) {
        line.setMeeting(first);
        line.setStart(offset + line.start());
        line.setEnd(offset + line.end());
    }
    for (Bookmark bookmark : liveModels(part.bookmarks())) {
        bookmark.setOffset(offset + bookmark.offset());
        bookmark.setMeeting(first);
    }
    for (Screenshot screenshot : liveModels(part.screenshots())) {
        screenshot.setOffset(offset + screenshot.offset());
        screenshot.setMeeting(first);
    }
    for (Attachment attachment : liveModels(part.attachments()))
        attachment.setMeeting(first);
    for (const Project &project : liveModels(part.projects())) {
        const QList<Project> filed = liveModels(first.projects());
        const bool present = std::any_of(filed.begin(), filed.end(),
                                         [&](const Project &other) { return other.id() == project.id(); });
        if (!present) {
            QList<Project> projects = first.projects();
            projects.append(project);
            first.setProjects(projects);
        }
    }
    if (!first.isFavorite())
        first.setIsFavorite(part.isFavorite());

    if (const std::optional<QString> log = part.recognitionLog()) {
        const QString trimmed = log->trimmed();
        if (!trimmed.isEmpty()) {
            // An absent log takes the text alone; a present one, even empty, gets the separator.
            const std::optional<QString> current = first.recognitionLog();
            first.setRecognitionLog(current ? *current + logSeparator + trimmed : trimmed);
        }
    }

    FetchDescriptor<Conversation> chats;
    chats.predicate = Predicate::equal(u"scopeRaw"_s, meetingScopePrefix + uuidText(part.id()));
    QList<Conversation> conversations;
    try {
        conversations = context.fetch(chats);
    } catch (const StoreError &error) {
        Log::write(u"MeetingMerge", QString(u"chats of a merged meeting unreadable, none deleted: "_s + error.message()));
    }
    for (const Conversation &conversation : conversations)
        context.remove(conversation);
}

void joinGatesAndRosters(Meeting &first, const QList<Meeting> &meetings, const QList<double> &offsets,
                         const QList<double> &segmentLengths)
{
    QList<MicEchoGate::Piece> gatePieces;
    QList<CallRoster::Piece> rosterPieces;
    qint64 discardedSessions = 0;
    for (qsizetype k = 0; k < meetings.size(); ++k) {
        gatePieces.append(MicEchoGate::Piece{meetings[k].micGate(), offsets[k], segmentLengths[k]});
        rosterPieces.append(CallRoster::Piece{CallRoster::decode(meetings[k].callRosterData()), offsets[k]});
        discardedSessions = std::max(discardedSessions, meetings[k].callRosterDiscardedSessions());
    }

    const std::optional<MicEchoGate> gate = MicEchoGate::concatenated(gatePieces);
    first.setMicGateData(gate ? gate->encoded() : std::nullopt);

    const std::optional<CallRoster> roster = CallRoster::merged(rosterPieces);
    first.setCallRosterData(roster ? roster->encoded() : std::nullopt);
    first.setCallRosterService(roster ? roster->service : QString());
    first.setCallRosterDiscardedSessions(roster ? 0 : discardedSessions);
}

void relearnVoiceprints(const QList<Speaker> &speakers, const QUuid &mergedID, const QList<QUuid> &partIDs,
                        ModelContext &context)
{
    for (Speaker speaker : speakers) {
        if (MeetingLineQueries::hasEmbeddedLines(context, speaker.id(), mergedID)) {
            bool heldPrint = speaker.hasVoiceprint(mergedID);
            for (qsizetype i = 0; !heldPrint && i < partIDs.size(); ++i)
                heldPrint = speaker.hasVoiceprint(partIDs[i]);
            const double threshold = heldPrint ? 0.0 : voicedSecondsThreshold;
            for (const QUuid &partID : partIDs)
                speaker.removeVoiceprints(partID);

            const std::optional<SpeakerStore::VoicedEmbedding> voiced =
                MeetingEditSupport::voicedEmbedding(context, speaker.id(), mergedID, u"MeetingMerge");
            if (voiced && (speaker.hasVoiceprint(mergedID) || threshold <= voiced->seconds))
                speaker.setVoiceprint(voiced->embedding, mergedID);
        } else {
            for (const QUuid &partID : partIDs) {
                for (const Voiceprint &print : speaker.removeVoiceprints(partID))
                    speaker.addVoiceprint(print.embedding, mergedID);
            }
        }
    }
}

} // namespace

Error Error::linesUnreadable(const QString &title, const sayloom::Error &cause)
{
    return Error(Case::LinesUnreadable,
                 QStringLiteral("Не удалось прочитать строки встречи «%1», поэтому встречи не объединены и ничего не изменено. %2")
                     .arg(title, cause.message()));
}

Error Error::saveFailed(const sayloom::Error &cause)
{
    return Error(Case::SaveFailed,
                 QStringLiteral("Не удалось сохранить объединение встреч, поэтому все изменения отменены. %1").arg(cause.message()));
}

QList<double> partOffsets(const QList<double> &segmentLengths)
{
    QList<double> offsets;
    offsets.reserve(segmentLengths.size());
    double sum = 0;
    for (double length : segmentLengths) {
        offsets.append(sum);
        sum += notBelowZero(length);
    }
    return offsets;
}

bool hasEmbeddedLines(const Speaker &speaker, const QUuid &meetingID, ModelContext &context)
{
    return MeetingLineQueries::hasEmbeddedLines(context, speaker.id(), meetingID);
}

std::optional<Meeting> merge(const QList<Meeting> &meetings, const QList<double> &segmentLengths, ModelContext &context)
{
    if (meetings.size() < 2 || segmentLengths.size() != meetings.size())
        return meetings.isEmpty() ? std::nullopt : std::optional<Meeting>(meetings.first());

    Meeting first = meetings.first();
    const QUuid mergedID = first.id();
    const QList<double> offsets = partOffsets(segmentLengths);
    const QList<Speaker> speakers = MeetingEditSupport::participantsById(meetings);
    QList<QUuid> partIDs;
    for (qsizetype k = 1; k < meetings.size(); ++k)
        partIDs.append(meetings[k].id());

    // Every part's lines are read before anything changes: a part whose lines cannot be read
    // would otherwise lose them when the caller deletes it.
    QList<QList<Utterance>> partLines;
    for (qsizetype k = 1; k < meetings.size(); ++k) {
        try {
            partLines.append(MeetingLineQueries::linesOfMeeting(context, partIDs[k - 1]));
        } catch (const StoreError &error) {
            Log::write(u"MeetingMerge", QString(u"lines of a part unreadable, nothing merged: "_s + error.message()));
            throw Error::linesUnreadable(meetings[k].title(), error);
        }
    }

    try {
        for (qsizetype k = 1; k < meetings.size(); ++k)
            moveContent(first, meetings[k], offsets[k], partLines[k - 1], context);

        first.setSummary(std::nullopt);
        first.setSummaryEditedByUser(false);
        for (const ScenarioResult &result : liveModels(first.scenarioResults()))
            context.remove(result);

        double duration = 0;
        for (double length : segmentLengths)
            duration += notBelowZero(length);
        first.setDuration(duration);
        first.setRecordingInterrupted(false);
        first.setRecordingRecoverable(false);
        first.setSourceApp(QString());
        first.setSourceAppBundleID(QString());

        joinGatesAndRosters(first, meetings, offsets, segmentLengths);

        const bool allMixed = std::all_of(meetings.begin(), meetings.end(),
                                          [](const Meeting &meeting) { return meeting.importedMixedTrack(); });
        const bool allResolved = std::all_of(meetings.begin(), meetings.end(), [](const Meeting &meeting) {
            return meeting.importedMixedTrack() && meeting.importedOwnerResolved();
        });
        first.setImportedMixedTrack(allMixed);
        first.setImportedSourceName(QString());
        first.setImportedSourceKey(QString());
        first.setImportedOwnerResolved(allResolved);

        first.refreshDerivedFields();
        relearnVoiceprints(speakers, mergedID, partIDs, context);

        context.save();
    } catch (const sayloom::Error &error) {
        Log::write(u"MeetingMerge", QString(u"merge failed, changes rolled back: "_s + error.message()));
        context.rollback();
        throw Error::saveFailed(error);
    } catch (...) {
        context.rollback();
        throw;
    }
    return first;
}

} // namespace sayloom::MeetingMerge
