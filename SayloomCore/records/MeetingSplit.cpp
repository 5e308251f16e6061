#include "records/MeetingSplit.h"

#include "foundation/Log.h"
#include "recognition/SpeakerStore.h"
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

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom::MeetingSplit {

namespace {

using MeetingEditSupport::notBelowZero;

std::optional<SpeakerStore::VoicedEmbedding> voicedEmbedding(ModelContext &context, const Speaker &speaker, const QUuid &meetingID)
{
    return MeetingEditSupport::voicedEmbedding(context, speaker.id(), meetingID, u"MeetingSplit");
}

void cutGateAndRoster(Meeting &head, Meeting &tail, double at, double tailLength)
{
    if (const std::optional<MicEchoGate> gate = head.micGate()) {
        double upper = at + tailLength;
        if (std::isnan(upper) || upper < at)
            upper = at;
        tail.setMicGateData(gate->slice(at, upper).encoded());
        head.setMicGateData(gate->slice(0, at).encoded());
    }
    if (const std::optional<CallRoster> roster = CallRoster::decode(head.callRosterData())) {
        const CallRoster::Halves halves = CallRoster::split(*roster, at);
        tail.setCallRosterData(halves.tail ? halves.tail->encoded() : std::nullopt);
        tail.setCallRosterService(halves.tail ? halves.tail->service : QString());
        head.setCallRosterData(halves.head ? halves.head->encoded() : std::nullopt);
        head.setCallRosterService(halves.head ? halves.head->service : QString());
    }
    tail.setCallRosterDiscardedSessions(head.callRosterDiscardedSessions());
}

void rebuildVoiceprints(const QList<Speaker> &speakers, const QUuid &headID, const QUuid &tailID, ModelContext &context)
{
    for (Speaker speaker : speakers) {
        const bool inHead = MeetingLineQueries::hasEmbeddedLines(context, speaker.id(), headID);
        const bool inTail = MeetingLineQueries::hasEmbeddedLines(context, speaker.id(), tailID);
        if (!inHead && !inTail)
            continue;
        const bool hadHeadPrint = speaker.hasVoiceprint(headID);

        const std::optional<SpeakerStore::VoicedEmbedding> head = voicedEmbedding(context, speaker, headID);
        if (head && (head->seconds >= voicedSecondsThreshold || speaker.hasVoiceprint(headID)))
            speaker.setVoiceprint(head->embedding, headID);
        if (!inHead)
            speaker.removeVoiceprints(headID);

        const double tailThreshold = hadHeadPrint ? 0.0 : voicedSecondsThreshold;
        const std::optional<SpeakerStore::VoicedEmbedding> tail = voicedEmbedding(context, speaker, tailID);
        if (tail && (tail->seconds >= tailThreshold || speaker.hasVoiceprint(tailID)))
            speaker.setVoiceprint(tail->embedding, tailID);
    }
}

} // namespace

Error Error::linesUnreadable(const QString &title, const sayloom::Error &cause)
{
    return Error(Case::LinesUnreadable,
                 QStringLiteral("Не удалось прочитать строки встречи «%1», поэтому она не разделена и ничего не изменено. %2")
                     .arg(title, cause.message()));
}

Error Error::saveFailed(const sayloom::Error &cause)
{
    return Error(Case::SaveFailed,
                 QStringLiteral("Не удалось сохранить разделение встречи, поэтому все изменения отменены. %1").arg(cause.message()));
}

bool hasEmbeddedLines(const Speaker &speaker, const QUuid &meetingID, ModelContext &context)
{
    return MeetingLineQueries::hasEmbeddedLines(context, speaker.id(), meetingID);
}

std::optional<Meeting> split(Meeting meeting, const QString &audioFolder, ModelContext &context, double at,
                             double headLength, double tailLength)
{
    if (!(at > 0))
        return std::nullopt;

    const QUuid headID = meeting.id();
    const QList<Speaker> speakers = MeetingEditSupport::participantsById({meeting});

    // Read before anything changes: a split that could not move the lines would leave the new
    // meeting without its transcript.
    QList<Utterance> lines;
    try {
        lines = MeetingLineQueries::linesOfMeeting(context, headID);
    } catch (const StoreError &error) {
        Log::write(u"MeetingSplit", QString(u"lines unreadable, nothing split: "_s + error.message()));
        throw Error::linesUnreadable(meeting.title(), error);
    }

    Meeting tail(QUuid::createUuid(), meeting.title() + titleSuffix, meeting.startedAt().addingSeconds(at),
                 notBelowZero(tailLength), u"done"_s, audioFolder);

    try {
        tail.setIsFavorite(meeting.isFavorite());
        tail.setSourceApp(meeting.sourceApp());
        tail.setSourceAppBundleID(meeting.sourceAppBundleID());
        cutGateAndRoster(meeting, tail, at, tailLength);
        tail.setImportedMixedTrack(meeting.importedMixedTrack());
        tail.setImportedSourceName(meeting.importedSourceName());
        tail.setImportedOwnerResolved(meeting.importedOwnerResolved());
        meeting.setImportedSourceKey(QString());

        context.insert(tail);
        // Only projects still in the store: a gone one would come back linked to the new meeting.
        const QList<Project> projects = liveModels(meeting.projects());
        if (!projects.isEmpty()) {
            QList<Project> linked = tail.projects();
            linked.append(projects);
            tail.setProjects(linked);
        }

        for (Utterance line : lines) {
            if (!(at <= line.start()))
                continue;
            line.setMeeting(tail);
            line.setStart(notBelowZero(line.start() - at));
            line.setEnd(notBelowZero(line.end() - at));
        }
        for (Bookmark bookmark : liveModels(meeting.bookmarks())) {
            if (!(at <= bookmark.offset()))
                continue;
            bookmark.setOffset(notBelowZero(bookmark.offset() - at));
            bookmark.setMeeting(tail);
        }
        for (Screenshot screenshot : liveModels(meeting.screenshots())) {
            if (!(at <= screenshot.offset()))
                continue;
            screenshot.setOffset(notBelowZero(screenshot.offset() - at));
            screenshot.setMeeting(tail);
        }

        meeting.setSummary(std::nullopt);
        meeting.setSummaryEditedByUser(false);
        for (const ScenarioResult &result : liveModels(meeting.scenarioResults()))
            context.remove(result);
        meeting.setDuration(notBelowZero(headLength));
        meeting.setRecordingInterrupted(false);
        meeting.setRecordingRecoverable(false);
        tail.setRecordingInterrupted(false);
        tail.setRecordingRecoverable(false);

        meeting.refreshDerivedFields();
        tail.refreshDerivedFields();
        rebuildVoiceprints(speakers, headID, tail.id(), context);

        context.save();
    } catch (const sayloom::Error &error) {
        Log::write(u"MeetingSplit", QString(u"split failed, changes rolled back: "_s + error.message()));
        context.rollback();
        throw Error::saveFailed(error);
    } catch (...) {
        context.rollback();
        throw;
    }
    return tail;
}

} // namespace sayloom::MeetingSplit
