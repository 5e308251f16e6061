#include "TranscriptionRun.h"

#include "appstate/AppState.h"
#include "appstate/StoreSaving.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/Log.h"
#include "foundation/UuidText.h"
#include "models/DiarizerModelFetch.h"
#include "pipeline/FarEndEchoStage.h"
#include "pipeline/TrackChecks.h"
#include "pipeline/TranscriptionRunCallbacks.h"
#include "pipeline/TranscriptionRunFinish.h"
#include "pipeline/TranscriptionRunState.h"
#include "pipeline/TranscriptionRunUtilities.h"
#include "pipeline/VoiceGrouping.h"
#include "recognition/SpeakerStore.h"
#include "settings/AppSettings.h"
#include "speech/TranscriptionRouter.h"
#include "store/ModelContext.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

namespace Utilities = TranscriptionRunUtilities;
namespace Callbacks = TranscriptionRunCallbacks;

// "2026-03-05 14:07:09 +0000".
QString dateDescription(Date date)
{
    return date.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" +0000"_s;
}

double sumOfSegments(const QList<TranscriptSegment> &segments)
{
    double seconds = 0;
    for (const TranscriptSegment &segment : segments)
        seconds += segment.end - segment.start;
    return seconds;
}

QString errorText(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->message();
    return QString::fromUtf8(error.what());
}

// "Ни одна дорожка записи не читается: …" when every present track failed its probe.
std::optional<QString> unreadableRecording(const TranscriptionRunInput &input, const TranscriptionRunState &run)
{
    if (!input.micURL && !input.systemURL)
        return std::nullopt;
    if ((input.micURL && run.micReadable()) || (input.systemURL && run.systemReadable()))
        return std::nullopt;
    QStringList reasons;
    if (input.micURL)
        reasons.append(u"микрофон — "_s + run.micProbe->reason);
    if (input.systemURL)
        reasons.append(u"собеседники — "_s + run.systemProbe->reason);
    return u"Ни одна дорожка записи не читается ("_s + reasons.join(u"; "_s) + u")."_s;
}

// The run's end after a cancellation or an error: the lines go to the meeting, which is back to
// "recorded" with its utterances untouched. Nothing is written to a meeting that is gone.
void endWithoutTranscript(Meeting &meeting, ModelContext &context, const TranscriptionRunInput &input,
                          TranscriptionRunState &run, const QString &reason)
{
    bool gone = false;
    try {
        gone = Utilities::meetingWasDeleted(meeting.id(), context, input.channel);
    } catch (const std::exception &) {
        // The store could not answer: try to leave the meeting in a state it can be run again from.
    }
    if (gone)
        return;
    meeting.setRecognitionLog(run.diagnostics.text());
    AppState::setProcessingState(MeetingPhase::recorded, meeting, reason);
    StoreSaving::save(context, run.contextHadOtherChanges, u"расшифровка → "_s + uuidText(meeting.id()));
}

} // namespace

QCoro::Task<> runTranscription(AppState &state, TranscriptionRunInput input)
{
    QPointer<AppState> weakState(&state);
    Meeting meeting = input.meeting;
    const QString channel = Utilities::channelName(input.channel);

    // Start guards.
    if (!meeting.isLive() || meeting.isDeleted()) {
        RecordingLifecycleLog::log(u"runTranscription ПРОПУЩЕНА — встреча удалена до старта (канал "_s + channel + u')');
        co_return;
    }
    ModelContext &context = input.context ? *input.context : *meeting.modelContext();
    const QUuid meetingID = meeting.id();
    if (state.recordingMeetingID() == meetingID) {
        RecordingLifecycleLog::log(u"runTranscription ПРОПУЩЕНА — встреча "_s + uuidText(meetingID)
                                   + u" ещё записывается (канал "_s + channel + u')');
        if (meeting.phase() == MeetingPhase::recording)
            co_return;
        const bool hadOtherChanges = context.hasChanges();
        AppState::setProcessingState(MeetingPhase::recording, meeting, u"гейт живой записи: ложная постановка"_s);
        StoreSaving::save(context, hadOtherChanges, u"расшифровка → "_s + uuidText(meetingID));
        co_return;
    }

    // Start of processing.
    TranscriptionRunState run;
    run.contextHadOtherChanges = context.hasChanges();
    run.importedMixedTrack = meeting.importedMixedTrack();
    run.talkVetoesAbsent = AppSettings::flagOn(u"sayloom.talkVetoesAbsent"_s);
    run.talkConfirmsNearest = AppSettings::flagOn(u"sayloom.talkConfirmsNearest"_s);
    run.talkAbsorbsShards = AppSettings::flagOn(u"sayloom.talkAbsorbsShards"_s);
    run.talkCreatesPeople = AppSettings::flagOn(u"sayloom.talkCreatesPeople"_s);
    run.roster = CallRoster::decode(meeting.callRosterData());
    DiarizerModelFetch::shared().cancelDownload();
    AppState::setProcessingState(MeetingPhase::processing, meeting, u"старт расшифровки ("_s + channel + u')');
    run.runStart = Date::now();
    run.diagnostics.log(u"=== Обработка встречи ("_s + dateDescription(run.runStart) + u") ==="_s);
    run.diagnostics.log(u"Аудиовход: "_s + Utilities::tracksDescription(input.micURL, input.systemURL)
                        + u"; общая длительность "_s + PipelineDiagnostics::seconds(meeting.duration()));

    const CancellationToken &cancellation = input.cancellation;
    auto gone = [&] { return Utilities::meetingWasDeleted(meetingID, context, input.channel); };

    try {
        // Track lengths.
        if (input.systemURL && !run.importedMixedTrack) {
            const std::optional<QString> micPath = input.micURL;
            run.micDuration = co_await Utilities::trackDuration(micPath);
            if (gone())
                co_return;
            const std::optional<QString> systemPath = input.systemURL;
            run.systemDuration = co_await Utilities::trackDuration(systemPath);
            if (gone())
                co_return;
            const TrackChecks::Lengths lengths = TrackChecks::checkLengths(
                run.micDuration, run.systemDuration, meeting.duration(), meeting.systemTrackGapSeconds());
            meeting.setMicTrackTruncated(lengths.micTruncated);
            meeting.setSystemTrackTruncated(lengths.systemTruncated);
            for (const QString &line : lengths.lines)
                run.diagnostics.log(line);
        }

        run.collector = TalkHintJournal::DecisionCollector();
        cancellation.throwIfCancelled();

        // Sound in the tracks, and the empty-meeting rule.
        if (input.micURL) {
            const QString path = *input.micURL;
            run.micProbe = co_await Utilities::probeTrack(path);
            if (gone())
                co_return;
        }
        if (input.systemURL) {
            const QString path = *input.systemURL;
            run.systemProbe = co_await Utilities::probeTrack(path);
            if (gone())
                co_return;
        }
        run.micSilent = !input.micURL || run.micProbe->kind == TrackProbe::Answer::Kind::silent;
        run.systemSilent = !input.systemURL || run.systemProbe->kind == TrackProbe::Answer::Kind::silent;
        if (const std::optional<QString> unreadable = unreadableRecording(input, run))
            throw SimpleError(*unreadable);

        TrackChecks::EmptyMeetingFacts facts;
        facts.micSilent = run.micSilent;
        facts.systemSilent = run.systemSilent;
        facts.diskWriteFailed = state.diskWriteFailedMeetingIDs().contains(meetingID);
        facts.isReprocess = input.isReprocess;
        facts.deleteJunkMeetings = AppSettings::deleteJunkMeetings();
        facts.hasUserContent = meeting.hasUserContent();
        facts.importedMixedTrack = run.importedMixedTrack;
        facts.systemGapSeconds = meeting.systemTrackGapSeconds();
        const TrackChecks::EmptyMeetingDecision empty = TrackChecks::emptyMeetingDecision(facts);
        for (const QString &line : empty.lines)
            run.diagnostics.log(line);
        if (empty.deleteMeeting) {
            RecordingLifecycleLog::log(u"УДАЛЕНА пустая встреча "_s + uuidText(meetingID) + u" — обе дорожки без речи"_s);
            // The run's own changes go first, so that a deletion that cannot be saved takes back only
            // itself.
            StoreSaving::save(context, run.contextHadOtherChanges, u"расшифровка → "_s + uuidText(meetingID));
            if (state.deleteMeetings({meeting}, context, false))
                co_return;
            // The deletion was not saved: the meeting stays, and must not stay "processing".
            throw SimpleError(u"Пустую встречу не удалось удалить: архив не сохранил удаление."_s);
        }

        // The owner's track.
        if (input.micURL && !run.micSilent && run.micReadable()) {
            run.micStart = Date::now();
            SpeakerStore::ensureLocalUser(context);
            const QString micPath = *input.micURL;
            const std::optional<QString> language;
            const TranscriptionProgressHandler progress = Callbacks::ownerTrackProgress(weakState, input.channel);
            const CancellationToken token = cancellation;
            run.micSegments = co_await state.transcriber().transcribe(micPath, language, progress, token);
            if (gone())
                co_return;
            run.diagnostics.log(u"Микрофон («Я»): "_s + QString::number(run.micSegments.size())
                                + u" сегм., распознано речи "_s + PipelineDiagnostics::seconds(sumOfSegments(run.micSegments))
                                + u", за "_s + PipelineDiagnostics::elapsed(run.micStart));
            if (run.micSegments.isEmpty())
                run.diagnostics.log(u"  ⚠️ речь в микрофоне не распознана (тишина или модель не загрузилась)."_s);
        } else {
            run.diagnostics.log(TrackChecks::micSkipLine(input.micURL.has_value(), run.micProbe));
        }
        cancellation.throwIfCancelled();

        // The other side.
        if (input.systemURL && !run.systemSilent && run.systemReadable()) {
            run.diarizationStart = Date::now();
            const QString systemPath = *input.systemURL;
            const bool reset = AppSettings::diarizationResetBetweenMeetings();
            const DiarizerEngine requested = AppSettings::diarizerEngine();
            const DiarizationProgress progress = Callbacks::diarizationProgress(weakState, input.channel);
            const CancellationToken token = cancellation;
            run.diarization = co_await state.diarizationRouter().diarize(systemPath, reset, requested, progress, token);
            if (gone())
                co_return;
            // An engine that does not watch the token still stops the run once it returns.
            cancellation.throwIfCancelled();
            run.diagnostics.log(run.diarization->logLine());
            run.spans = run.diarization->spans;
            run.engine = run.diarization->engine;
            if (run.engine == DiarizerEngine::nemotron && AppSettings::recognitionJudge()
                && AppSettings::tighterClusterMerge())
                run.diagnostics.log(u"  судья узнавания для Nemotron (бета) выключен — решает порог "_s
                                    + QString::number(0.3f));

            // The owner's voice coming back from the far side.
            if (AppSettings::removeFarEcho() && input.micURL && !run.micSilent && run.micReadable()
                && !run.spans.isEmpty()) {
                const Date echoStart = Date::now();
                const QString micPath = *input.micURL;
                const QList<DiarizedSpan> spans = run.spans;
                const std::optional<FarEcho::Detection> detection =
                    co_await FarEndEchoStage::detect(micPath, systemPath, spans);
                if (gone())
                    co_return;
                const FarEndEchoStage::Outcome echo =
                    FarEndEchoStage::apply(run.spans, detection, echoStart, run.diagnostics);
                run.echoRemovedEverySpan = echo.removed > 0 && echo.spans.isEmpty();
                run.spans = echo.spans;
            }

            VoiceGroupingInput grouping;
            grouping.spans = run.spans;
            grouping.engine = run.engine;
            grouping.diarizationStart = run.diarizationStart;
            grouping.echoRemovedEverySpan = run.echoRemovedEverySpan;
            grouping.roster = run.roster;
            grouping.talkConfirmsNearest = run.talkConfirmsNearest;
            grouping.talkAbsorbsShards = run.talkAbsorbsShards;
            grouping.talkCreatesPeople = run.talkCreatesPeople;
            grouping.talkVetoesAbsent = run.talkVetoesAbsent;
            grouping.meetingID = meetingID;
            run.voices = VoiceGrouping::groupVoices(grouping, context, run.diagnostics);
        } else {
            run.diagnostics.log(TrackChecks::systemSkipLine(input.systemURL.has_value(), run.systemProbe));
        }

        TranscriptionRunContext rest{state, weakState, input, meeting, context, run};
        co_await continueAfterGrouping(rest);
    } catch (const CancellationError &) {
        run.diagnostics.log(u"⛔️ Остановлено пользователем (через "_s + PipelineDiagnostics::elapsed(run.runStart) + u")."_s);
        endWithoutTranscript(meeting, context, input, run, u"расшифровка отменена"_s);
    } catch (const std::exception &error) {
        run.diagnostics.log(u"❌ Ошибка обработки: "_s + errorText(error));
        Log::write(u"AppState", QString(u"transcription failed: "_s + errorText(error)));
        endWithoutTranscript(meeting, context, input, run, u"ошибка расшифровки"_s);
    }
}

} // namespace sayloom
