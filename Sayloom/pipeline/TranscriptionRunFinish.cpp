#include "pipeline/TranscriptionRunFinish.h"

#include "appstate/AppState.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/UuidText.h"
#include "live/LiveDrafts.h"
#include "pipeline/OtherSideLines.h"
#include "pipeline/TalkRelabel.h"
#include "pipeline/TranscriptionRunCallbacks.h"
#include "pipeline/TranscriptionRunUtilities.h"
#include "recognition/SpeakerStore.h"
#include "settings/AppSettings.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

QString errorText(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->message();
    return QString::fromUtf8(error.what());
}

// A save whose failure only leaves the changes for the next save.
void saveQuietly(ModelContext &context)
{
    try {
        context.save();
    } catch (const std::exception &) {
    }
}

} // namespace

QString participantSummary(const QList<Utterance> &lines)
{
    if (lines.isEmpty())
        return u"—"_s;
    const QHash<QString, QList<Utterance>> groups = TranscriptionRunUtilities::utterancesBySpeakerName(lines);
    QList<std::pair<QString, qsizetype>> counts;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group)
        counts.append({group.key(), group->size()});
    std::sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first < b.first;
    });
    QStringList parts;
    for (const auto &[name, count] : std::as_const(counts))
        parts.append(name + u'=' + QString::number(count));
    return parts.join(u", "_s);
}

QCoro::Task<> continueAfterGrouping(TranscriptionRunContext &run)
{
    if (run.run.voices) {
        VoiceHooks &hooks = run.run.voices->hooks;
        hooks.collector = &run.run.collector;
        hooks.talkCreations = run.run.talkCreations;
        if (!run.run.voices->turns.isEmpty() && run.input.systemURL) {
            if (!co_await OtherSideLines::transcribeOtherSide(run))
                co_return;
        }
    }
    finishRun(run);
}

void finishRun(TranscriptionRunContext &run)
{
    TranscriptionRunState &state = run.run;
    Meeting &meeting = run.meeting;
    ModelContext &context = run.context;
    PipelineDiagnostics &log = state.diagnostics;
    const bool isReprocess = run.input.isReprocess;
    const QUuid meetingID = meeting.id();

    // The owner's lines come after the other side's.
    if (!state.micSegments.isEmpty()) {
        const Speaker owner = SpeakerStore::ensureLocalUser(context);
        state.lines.append(TranscriptionRunCallbacks::ownerUtterances(state.micSegments, owner));
    }

    // Lines the call application shows spoken by somebody else.
    TalkRelabel::Result relabel;
    if (AppSettings::flagOn(u"sayloom.talkRelabelsLines"_s) && state.roster) {
        const QList<QUuid> planned = state.talkCreations->plannedIDs();
        relabel = TalkRelabel::apply(state.lines, *state.roster, meetingID, state.runStart,
                                     QSet<QUuid>(planned.cbegin(), planned.cend()), log, context);
        state.collector.relabels = relabel.relabels;
    }

    log.log(u"Итог распознавания: "_s + QString::number(state.lines.size()) + u" реплик; по участникам: "_s
            + participantSummary(state.lines));

    if (TranscriptionRunUtilities::meetingWasDeleted(meetingID, context, run.input.channel))
        return;

    // The meeting's lines are replaced in one save, never appended to: lines already there (a
    // re-recognition, a run that crashed after its save, a second queued job) go first.
    const bool hasLines = !state.lines.isEmpty();
    QList<QUuid> formerParticipants;
    if (hasLines) {
        for (const Speaker &participant : meeting.participantSpeakers())
            if (participant.isLive() && !participant.isDeleted())
                formerParticipants.append(participant.id());
        const QList<Utterance> current = SpeakerStore::liveUtterances(meeting);
        if (isReprocess || !current.isEmpty()) {
            for (const Utterance &line : current)
                context.remove(line);
            if (!meeting.summaryEditedByUser())
                meeting.setSummary(std::nullopt);
            if (meeting.importedMixedTrack())
                meeting.setImportedOwnerResolved(false);
        }
    } else if (isReprocess) {
        log.log(u"  ⚠️ повторное распознавание не дало реплик — прежний транскрипт сохранён."_s);
    }
    if (hasLines) {
        for (Utterance &line : state.lines) {
            context.insert(line);
            line.setMeeting(meeting);
        }
        meeting.setMicGateData(state.micGate ? state.micGate->encoded() : std::nullopt);
    }
    saveQuietly(context);

    if (!relabel.relabels.isEmpty())
        TalkRelabel::refreshMeetingPrints(relabel.sources, meetingID, state.lines, log);
    const bool recordsRun = !isReprocess || hasLines;
    if (recordsRun)
        state.talkCreations->apply(state.lines, state.collector, log, context);
    meeting.refreshDerivedFields();
    TalkCreations::removeOrphans(formerParticipants, context, log);

    // The result. A failed save here is the one the user is told about.
    meeting.setRecognitionLog(log.text());
    AppState::setProcessingState(MeetingPhase::done, meeting, u"расшифровка готова"_s);
    meeting.setRecordingInterrupted(false);
    bool saved = true;
    try {
        context.save();
    } catch (const std::exception &error) {
        saved = false;
        const QString what = u"расшифровка → done, встреча "_s + uuidText(meetingID) + u" ("_s
                             + QString::number(state.lines.size()) + u" реплик)"_s;
        const QString message = u"❌ КРИТИЧНОЕ СОХРАНЕНИЕ НЕ УДАЛОСЬ ("_s + what + u"): "_s + errorText(error);
        Log::write(u"Sayloom", message);
        RecordingLifecycleLog::log(message);
        // Nothing of the run reached the store: its changes are taken back (the meeting stays
        // "processing" in the store, so the next launch queues it again).
        if (!state.contextHadOtherChanges)
            context.rollback();
        StoreHealth::shared().recordSaveFailure(error, what);
    }

    LiveTranscription::retireDraft(meetingID, LiveTranscription::RetireReason::replaced);

    if (saved && recordsRun)
        TalkHintJournal::writeSnapshot(meeting, state.collector, isReprocess, TalkHintJournal::defaultURL());

    log.log(u"=== Распознавание готово за "_s + PipelineDiagnostics::elapsed(state.runStart) + u" ==="_s);
    if (!saved)
        return;
    meeting.setRecognitionLog(log.text());
    try {
        context.save();
    } catch (const std::exception &) {
        if (!state.contextHadOtherChanges)
            context.rollback();
    }
}

} // namespace sayloom
