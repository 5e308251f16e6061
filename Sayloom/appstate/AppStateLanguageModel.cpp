// The language-model passes of the application state: the automatic post-processing after every
// transcription, the on-request and batch runs, scenario runs and the title, summary, profile and
// project-summary actions. Each runs on the main thread as an operation of its channel; the
// requests run in the client while the task waits, and every store write after a request looks
// at the record again by id first. Every awaited call is made first and awaited as a named task:
// g++ 12 destroys the temporaries of an awaited expression twice.

#include "AppState.h"

#include "appstate/StoreLookups.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/UuidText.h"
#include "health/PipelineDiagnostics.h"
#include "llm/MeetingContext.h"
#include "llm/MeetingPostProcessing.h"
#include "llm/ScenarioStoring.h"
#include "people/PersonProfiler.h"
#include "people/PersonScenarioDigest.h"
#include "people/ProjectProfiler.h"
#include "projects/ProjectStore.h"
#include "records/ScenarioResult.h"
#include "settings/AppSettings.h"
#include "store/ModelContext.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString notConfiguredTitle = u"LLM не настроена"_s;
const QString notConfiguredText =
    u"Откройте «Настройки → Языковая модель»: нужен включённый тумблер и заполненные провайдер, модель и ключ."_s;
const QString stoppingMessage = u"Останавливаю…"_s;
const QString emptyAnswerText = u"Модель вернула пустой ответ. Попробуйте ещё раз."_s;

QString describe(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->message();
    return QString::fromUtf8(error.what());
}

void logFailure(const QString &prefix, const std::exception &error)
{
    Log::write(u"AppState", QString(prefix + QString::fromUtf8(error.what())));
}

bool hasLines(const Meeting &meeting)
{
    return !liveModels(meeting.utterances()).isEmpty();
}

} // namespace

// ---- Shared pieces ------------------------------------------------------------------------------

QString AppState::meetingContext(const Meeting &meeting) const
{
    return MeetingContext::text(meeting);
}

QString AppState::participantLabel(const Speaker &participant) const
{
    return MeetingContext::participantLabel(participant);
}

bool AppState::isInTranscription(const QUuid &meetingID) const
{
    const MeetingPipeline::State &pipeline = m_meetingPipeline->state();
    for (const QUuid &id : pipeline.transcribing) {
        if (id == meetingID)
            return true;
    }
    return queuedJobsContain(meetingID, pipeline.queue);
}

void AppState::rescopeOperation(OperationChannel channel, OperationScope scope)
{
    m_operations.registerOperation(channel, std::move(scope));
    publishOperations();
}

// ---- Automatic post-processing --------------------------------------------------------------------

QCoro::Task<> AppState::postProcessMeeting(Meeting meeting, QList<Utterance> utterances, LLMCorrectionService::Config config,
                                           ModelContext &context, PipelineDiagnostics &diagnostics,
                                           std::optional<QString> stepLabel, QString suffix, CancellationToken token)
{
    QPointer<AppState> self(this);
    MeetingPostProcessing::Run run;
    run.service = m_corrector.get();
    run.config = std::move(config);
    run.context = &context;
    run.diagnostics = &diagnostics;
    run.stepLabel = std::move(stepLabel);
    run.suffix = std::move(suffix);
    run.token = std::move(token);
    run.progress = [self](const QString &message, std::optional<double> fraction) {
        if (self)
            self->publishProgress(ProgressChannel::improve, message, fraction);
    };
    QCoro::Task<> work = MeetingPostProcessing::run(std::move(meeting), std::move(utterances), std::move(run));
    co_await std::move(work);
}

QCoro::Task<> AppState::runAutoImprove(Meeting meeting, CancellationToken)
{
    // 1. A deleted meeting.
    if (!meeting.isLive())
        co_return;
    const QUuid id = meeting.id();
    // 2. Being recognised again: the re-transcription's own passes run it afterwards.
    if (m_reprocessingMeetingID == id) {
        RecordingLifecycleLog::log(u"АВТО-LLM пропущено — встреча "_s + uuidText(id)
                                   + u" распознаётся заново, проход сделает хвост повтора"_s);
        co_return;
    }
    // 3.–6. Switched off, not configured, another improvement running, no lines.
    if (!AppSettings::llmAutoRun())
        co_return;
    const std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
    if (!config || m_improvingMeetingID || !hasLines(meeting))
        co_return;
    // 7. An imported mixed track waits for the answer to "who is me".
    if (meeting.importedMixedTrack() && !meeting.importedOwnerResolved()) {
        RecordingLifecycleLog::log(u"АВТО-LLM отложено — импортированная встреча "_s + uuidText(id)
                                   + u" ждёт ответа «кто здесь я»"_s);
        co_return;
    }
    // 8. The user rebuilds the summary by hand: queued until that ends.
    if (m_summarizingMeetingID == id) {
        m_pendingImprove.append(id);
        RecordingLifecycleLog::log(u"АВТО-LLM отложено — встреча "_s + uuidText(id) + u" ждёт окончания ручной пересборки саммари"_s);
        co_return;
    }

    m_improveCancelledByDeletion = false;
    const CancellationToken token = registerOperation(OperationChannel::improve, OperationScope::meeting(id));
    setImproveClaim({{id}, config->summarize});
    publishProgress(ProgressChannel::improve, config->correctText ? u"Улучшение текста…"_s : u"Обработка через LLM…"_s);
    PipelineDiagnostics diagnostics;
    diagnostics.log(MeetingPostProcessing::headerLine(u"Авто-улучшение через LLM"_s, m_options.now()));

    QPointer<AppState> self(this);
    QCoro::Task<> work =
        postProcessMeeting(meeting, meeting.utterances(), *config, mainContext(), diagnostics, std::nullopt, QString(), token);
    co_await std::move(work);
    if (!self)
        co_return;
    MeetingPostProcessing::storeRunLog(id, diagnostics.lines(), mainContext());
    endImprove();
}

void AppState::endImprove()
{
    publishProgress(ProgressChannel::improve, std::nullopt);
    releaseOperation(OperationChannel::improve);
    setImproveClaim({});
}

void AppState::stopImproving()
{
    if (!m_improvingMeetingID)
        return;
    m_progress.setLine(ProgressChannel::improve, ProcessingProgress{stoppingMessage, std::nullopt});
    cancelOperation(OperationChannel::improve);
}

// ---- On-request and batch runs ----------------------------------------------------------------------

void AppState::improveTextOnRequest(const Meeting &meeting)
{
    if (m_improvingMeetingID)
        return;
    std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
    if (!config) {
        presentInformation(notConfiguredTitle, notConfiguredText);
        return;
    }
    const QUuid id = meeting.id();
    if (isInTranscription(id)) {
        presentInformation(u"Идёт распознавание"_s, u"Дождитесь окончания распознавания речи, затем запустите улучшение."_s);
        return;
    }
    if (m_summarizingMeetingID == id) {
        presentInformation(u"Собирается саммари"_s,
                           u"Дождитесь окончания, затем запустите улучшение — иначе оба прохода писали бы саммари одновременно."_s);
        return;
    }
    if (!hasLines(meeting))
        return;
    config->correctText = true;
    startImproveRun({false, {id}, u"Улучшение текста"_s, u"Улучшение через LLM по запросу"_s, *config, std::nullopt});
}

void AppState::runBulkPass(const QList<Meeting> &meetings, BulkLLMPass pass)
{
    if (m_improvingMeetingID) {
        presentInformation(u"Идёт обработка через LLM"_s,
                           u"Дождитесь окончания текущего прохода, затем запустите пакетную обработку."_s);
        return;
    }
    const std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
    if (!config) {
        presentInformation(notConfiguredTitle, notConfiguredText);
        return;
    }
    const bool anyReady = std::any_of(meetings.cbegin(), meetings.cend(), [](const Meeting &meeting) {
        return meeting.isLive() && meeting.phase() == MeetingPhase::done && hasLines(meeting);
    });
    if (!anyReady) {
        presentInformation(u"Нечего обрабатывать"_s, u"У выбранных встреч нет готового транскрипта — либо он сейчас "
                                                      u"пересобирается. Дождитесь окончания и повторите."_s);
        return;
    }
    QList<QUuid> ids;
    for (const Meeting &meeting : meetings)
        ids.append(meeting.id());
    const QString label = BulkLLMPasses::progressLabel(pass);
    startImproveRun({true, ids, label, u"Пакетная обработка через LLM: "_s + BulkLLMPasses::actionName(pass),
                     BulkLLMPasses::configure(*config, pass), label});
}

void AppState::startImproveRun(ImproveRun run)
{
    if (m_improvingMeetingID || run.ids.isEmpty())
        return;
    m_improveCancelledByDeletion = false;
    const CancellationToken token = registerOperation(OperationChannel::improve, OperationScope::meeting(run.ids.first()));
    setImproveClaim({QSet<QUuid>(run.ids.cbegin(), run.ids.cend()), run.config.summarize});
    publishProgress(ProgressChannel::improve, run.progressLabel + u"…"_s);
    runImproveSequence(std::move(run), token);
}

QCoro::Task<> AppState::runImproveSequence(ImproveRun run, CancellationToken token)
{
    QPointer<AppState> self(this);
    ModelContext &context = mainContext();
    const qsizetype count = run.ids.size();
    int processed = 0;
    int skipped = 0;
    bool stopped = false;
    for (qsizetype i = 0; i < count; ++i) {
        if (token.isCancelled()) {
            stopped = true;
            break;
        }
        const QUuid id = run.ids[i];
        const std::optional<Meeting> meeting = StoreLookups::fetchMeeting(id, context);
        if (!meeting || !hasLines(*meeting) || isInTranscription(id) || m_splittingMeetingID == id
            || m_summarizingMeetingID == id) {
            ++skipped;
            continue;
        }
        rescopeOperation(OperationChannel::improve, OperationScope::meeting(id));
        const QString suffix = batchProgressSuffix(i, count);
        publishProgress(ProgressChannel::improve, run.progressLabel + u"…"_s + suffix);
        PipelineDiagnostics diagnostics;
        diagnostics.log(MeetingPostProcessing::headerLine(run.header, m_options.now()));
        QCoro::Task<> work =
            postProcessMeeting(*meeting, meeting->utterances(), run.config, context, diagnostics, run.stepLabel, suffix, token);
        co_await std::move(work);
        if (!self)
            co_return;
        ++processed;
        MeetingPostProcessing::storeRunLog(id, diagnostics.lines(), context);
    }
    const bool cancelled = token.isCancelled();
    endImprove();
    if (!run.report || count < 2)
        co_return;
    if (stopped || cancelled) {
        if (m_improveCancelledByDeletion)
            presentNotice(u"Пакетная обработка завершена"_s,
                          u"Обработка остановлена: встречу, которая обрабатывалась, удалили. Пройдено %1 из %2 — остальные "
                          u"остались без обработки."_s.arg(processed).arg(count));
    } else if (skipped > 0) {
        presentNotice(u"Пакетная обработка завершена"_s,
                      u"Пройдено %1 из %2. Пропущено %3: у этих встреч не было готового транскрипта, они были заняты "
                      u"другой обработкой или их удалили по ходу."_s.arg(processed).arg(count).arg(skipped));
    }
}

// ---- Scenario runs -----------------------------------------------------------------------------------

void AppState::stopScenario()
{
    if (!isScenarioRunning())
        return;
    m_progress.setLine(ProgressChannel::scenario, ProcessingProgress{stoppingMessage, std::nullopt});
    cancelOperation(OperationChannel::scenario);
}

void AppState::runMeetingScenario(const LLMScenario &scenario, const Meeting &meeting)
{
    if (isScenarioRunning())
        return;
    const std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
    if (!config) {
        presentInformation(notConfiguredTitle, notConfiguredText);
        return;
    }
    if (!hasLines(meeting))
        return;
    const CancellationToken token = registerOperation(OperationChannel::scenario, OperationScope::meeting(meeting.id()));
    publishProgress(ProgressChannel::scenario, u"Сценарий «"_s + scenario.name + u"»…"_s);
    meetingScenarioTask(scenario, meeting.id(), *config, token);
}

void AppState::runPersonScenario(const LLMScenario &scenario, const Speaker &person)
{
    if (isScenarioRunning())
        return;
    const std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
    if (!config) {
        presentInformation(notConfiguredTitle, notConfiguredText);
        return;
    }
    const QList<Meeting> meetings = liveModels(person.meetings());
    if (meetings.isEmpty()) {
        presentInformation(u"Нет встреч"_s, u"У этого человека пока нет встреч, по которым можно выполнить сценарий."_s);
        return;
    }
    const CancellationToken token = registerOperation(OperationChannel::scenario, OperationScope::person(person.id()));
    publishProgress(ProgressChannel::scenario, u"Сценарий «"_s + scenario.name + u"»…"_s);
    personScenarioTask(scenario, person.id(), person.name(), meetings, *config, token);
}

void AppState::runProjectScenario(const LLMScenario &scenario, const Project &project)
{
    if (isScenarioRunning())
        return;
    const std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
    if (!config) {
        presentInformation(notConfiguredTitle, notConfiguredText);
        return;
    }
    const QList<Meeting> meetings = ProjectStore::meetingsInSubtree(project, mainContext());
    if (meetings.isEmpty()) {
        presentInformation(u"Нет встреч"_s, u"В этом проекте пока нет встреч, по которым можно выполнить сценарий."_s);
        return;
    }
    const std::optional<QString> description = ProjectProfiler::knownFacts(project);
    const std::optional<QString> snapshot = ScenarioStoring::snapshot(project, scenario.id);
    const QString materials = ProjectProfiler::evidence(meetings);
    if (materials.isEmpty()) {
        presentInformation(u"Недостаточно данных"_s, u"У встреч проекта нет расшифровок или сводок, чтобы выполнить сценарий."_s);
        return;
    }
    const CancellationToken token = registerOperation(OperationChannel::scenario, OperationScope::project(project.id()));
    publishProgress(ProgressChannel::scenario, u"Сценарий «"_s + scenario.name + u"»…"_s);
    projectScenarioTask(scenario, project.id(), project.name(), materials, description, snapshot, *config, token);
}

QCoro::Task<> AppState::meetingScenarioTask(LLMScenario scenario, QUuid meetingID, LLMCorrectionService::Config config,
                                            CancellationToken token)
{
    QPointer<AppState> self(this);
    try {
        const std::optional<Meeting> meeting = StoreLookups::fetchMeeting(meetingID, mainContext());
        if (meeting) {
            const QString transcript = meeting->transcriptText();
            const QString context = meetingContext(*meeting);
            const std::optional<QString> snapshot = ScenarioStoring::snapshot(*meeting, scenario.id);
            QCoro::Task<QString> request = m_corrector->runMeetingPrompt(scenario.prompt, transcript, context, config, token);
            const QString answer = co_await std::move(request);
            if (!self)
                co_return;
            token.throwIfCancelled();
            // The meeting is looked up again: one deleted meanwhile gets nothing.
            if (const std::optional<Meeting> current = StoreLookups::fetchMeeting(meetingID, mainContext()))
                storeScenarioAnswer(scenario, *current, answer, snapshot, u"scenario run failed: "_s);
        }
    } catch (const CancellationError &) {
    } catch (const std::exception &error) {
        if (self && !token.isCancelled()) {
            logFailure(u"scenario run failed: "_s, error);
            presentInformation(u"Сценарий не выполнен"_s, describe(error));
        }
    }
    if (!self)
        co_return;
    publishProgress(ProgressChannel::scenario, std::nullopt);
    releaseOperation(OperationChannel::scenario);
}

QCoro::Task<> AppState::personScenarioTask(LLMScenario scenario, QUuid personID, QString name, QList<Meeting> meetings,
                                           LLMCorrectionService::Config config, CancellationToken token)
{
    QPointer<AppState> self(this);
    try {
        const std::optional<Speaker> person = StoreLookups::fetchSpeaker(personID, mainContext());
        const QString materials = person ? PersonScenarioDigest::make(*person, meetings) : QString();
        if (materials.isEmpty()) {
            presentInformation(u"Недостаточно данных"_s,
                               u"У встреч этого человека нет расшифровок или сводок, чтобы выполнить сценарий."_s);
        } else {
            const std::optional<QString> snapshot = ScenarioStoring::snapshot(*person, scenario.id);
            QCoro::Task<QString> request = m_corrector->runPersonScenario(scenario.prompt, name, materials, config, token);
            const QString answer = co_await std::move(request);
            if (!self)
                co_return;
            token.throwIfCancelled();
            if (const std::optional<Speaker> current = StoreLookups::fetchSpeaker(personID, mainContext()))
                storeScenarioAnswer(scenario, *current, answer, snapshot, u"person scenario run failed: "_s);
        }
    } catch (const CancellationError &) {
    } catch (const std::exception &error) {
        if (self && !token.isCancelled()) {
            logFailure(u"person scenario run failed: "_s, error);
            presentInformation(u"Сценарий не выполнен"_s, describe(error));
        }
    }
    if (!self)
        co_return;
    publishProgress(ProgressChannel::scenario, std::nullopt);
    releaseOperation(OperationChannel::scenario);
}

QCoro::Task<> AppState::projectScenarioTask(LLMScenario scenario, QUuid projectID, QString name, QString materials,
                                            std::optional<QString> description, std::optional<QString> snapshot,
                                            LLMCorrectionService::Config config, CancellationToken token)
{
    QPointer<AppState> self(this);
    try {
        QCoro::Task<QString> request = m_corrector->runProjectScenario(scenario.prompt, name, materials, description, config, token);
        const QString answer = co_await std::move(request);
        if (!self)
            co_return;
        token.throwIfCancelled();
        if (const std::optional<Project> current = StoreLookups::fetchProject(projectID, mainContext()))
            storeScenarioAnswer(scenario, *current, answer, snapshot, u"project scenario run failed: "_s);
    } catch (const CancellationError &) {
    } catch (const std::exception &error) {
        if (self && !token.isCancelled()) {
            logFailure(u"project scenario run failed: "_s, error);
            presentInformation(u"Сценарий не выполнен"_s, describe(error));
        }
    }
    if (!self)
        co_return;
    publishProgress(ProgressChannel::scenario, std::nullopt);
    releaseOperation(OperationChannel::scenario);
}

void AppState::storeScenarioAnswer(const LLMScenario &scenario, const std::variant<Meeting, Speaker, Project> &subject,
                                   const QString &answer, const std::optional<QString> &snapshot, const QString &logPrefix)
{
    const ScenarioStoring::Stored stored =
        ScenarioStoring::store(subject, scenario, answer, snapshot, mainContext(), m_options.now());
    switch (stored.outcome) {
    case ScenarioStoring::Outcome::stored:
        break;
    case ScenarioStoring::Outcome::keptUserEdit:
        presentNotice(u"Результат сценария не заменён"_s, u"Пока выполнялся сценарий «"_s + scenario.name
                                                             + u"», вы отредактировали его прежний результат вручную — ваша "
                                                               u"правка сохранена."_s);
        break;
    case ScenarioStoring::Outcome::emptyAnswer:
        Log::write(u"AppState", QString(logPrefix + emptyAnswerText));
        presentInformation(u"Сценарий не выполнен"_s, emptyAnswerText);
        break;
    case ScenarioStoring::Outcome::saveFailed:
        Log::write(u"AppState", QString(logPrefix + stored.failure.value_or(QString())));
        break;
    }
}

// ---- Title, summary, profile and project summary --------------------------------------------------------

void AppState::endAction(OperationChannel channel, std::optional<ProgressChannel> line)
{
    if (line)
        publishProgress(*line, std::nullopt);
    releaseOperation(channel);
}

void AppState::suggestTitle(const Meeting &meeting)
{
    if (m_titlingMeetingID)
        return;
    const std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
    if (!config) {
        presentInformation(notConfiguredTitle, notConfiguredText);
        return;
    }
    if (isInTranscription(meeting.id())) {
        presentInformation(u"Идёт распознавание"_s, u"Дождитесь окончания распознавания речи, затем придумайте название."_s);
        return;
    }
    if (!hasLines(meeting))
        return;
    const CancellationToken token = registerOperation(OperationChannel::title, OperationScope::meeting(meeting.id()));
    publishProgress(ProgressChannel::title, u"Придумываем название…"_s);
    titleTask(meeting.id(), meeting.transcriptText(), meetingContext(meeting), *config, token);
}

void AppState::regenerateSummary(const Meeting &meeting)
{
    if (m_summarizingMeetingID)
        return;
    const std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
    if (!config) {
        presentInformation(notConfiguredTitle, notConfiguredText);
        return;
    }
    const QUuid id = meeting.id();
    if (isInTranscription(id)) {
        presentInformation(u"Идёт распознавание"_s, u"Дождитесь окончания распознавания речи, затем пересоберите саммари."_s);
        return;
    }
    if (isImprovePending(id)) {
        if (!meeting.summaryEditedByUser())
            presentInformation(u"Саммари соберётся в общем прогоне"_s,
                               isImproving(id) ? u"По этой встрече сейчас идёт обработка через LLM, и саммари собирается в ней. "
                                                 u"Дождитесь окончания — или остановите её в карточке встречи."_s
                                               : u"Встреча стоит в очереди на обработку через LLM, и саммари соберётся в ней. "
                                                 u"Отдельный запрос сейчас всё равно был бы затёрт."_s);
        else
            presentInformation(u"Встреча в обработке"_s,
                               u"По этой встрече идёт или ждёт очереди обработка через LLM. Ваше отредактированное саммари она "
                               u"не тронет; пересобрать его можно, когда обработка закончится."_s);
        return;
    }
    if (!hasLines(meeting))
        return;
    const CancellationToken token = registerOperation(OperationChannel::summary, OperationScope::meeting(id));
    publishProgress(ProgressChannel::summary, u"Пересборка саммари…"_s);
    summaryTask(id, meeting.transcriptText(), meetingContext(meeting), meeting.summary(), *config, token);
}

void AppState::buildPersonProfile(const Speaker &person)
{
    if (m_profilingSpeakerID)
        return;
    const std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
    if (!config) {
        presentInformation(notConfiguredTitle, notConfiguredText);
        return;
    }
    const QList<Meeting> meetings = liveModels(person.meetings());
    if (meetings.isEmpty()) {
        presentInformation(u"Нет встреч"_s, u"У этого человека пока нет встреч, по которым можно собрать профиль."_s);
        return;
    }
    const CancellationToken token = registerOperation(OperationChannel::personProfile, OperationScope::person(person.id()));
    profileTask(person.id(), person.name(), meetings, PersonProfiler::knownFacts(person), *config, token);
}

void AppState::buildProjectSummary(const Project &project)
{
    if (m_summarizingProjectID)
        return;
    const std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
    if (!config) {
        presentInformation(notConfiguredTitle, notConfiguredText);
        return;
    }
    const QList<Meeting> meetings = ProjectStore::meetingsInSubtree(project, mainContext());
    if (meetings.isEmpty()) {
        presentInformation(u"Нет встреч"_s, u"В этом проекте пока нет встреч, по которым можно собрать сводку."_s);
        return;
    }
    const CancellationToken token = registerOperation(OperationChannel::projectSummary, OperationScope::project(project.id()));
    projectSummaryTask(project.id(), project.name(), meetings, ProjectProfiler::knownFacts(project), *config, token);
}

QCoro::Task<> AppState::titleTask(QUuid meetingID, QString transcript, QString context, LLMCorrectionService::Config config,
                                  CancellationToken token)
{
    QPointer<AppState> self(this);
    try {
        // The title the meeting had when the request started: a title changed meanwhile is the user's.
        const std::optional<Meeting> before = StoreLookups::fetchMeeting(meetingID, mainContext());
        const QString titleBefore = before ? before->title() : QString();
        QCoro::Task<QString> request = m_corrector->suggestTitle(transcript, context, config, token);
        const QString title = co_await std::move(request);
        if (!self)
            co_return;
        token.throwIfCancelled();
        if (title.isEmpty()) {
            presentInformation(u"Название не придумалось"_s, u"Модель не вернула пригодного названия. Попробуйте ещё раз."_s);
        } else if (std::optional<Meeting> meeting = StoreLookups::fetchMeeting(meetingID, mainContext());
                   meeting && meeting->title() == titleBefore) {
            const bool hadOtherChanges = mainContext().hasChanges();
            meeting->setTitle(title);
            MeetingPostProcessing::saveStep(mainContext(), hadOtherChanges, u"Название через LLM"_s,
                                            [&] { meeting->setTitle(titleBefore); });
        }
    } catch (const CancellationError &) {
    } catch (const std::exception &error) {
        if (self && !token.isCancelled()) {
            logFailure(u"title suggestion failed: "_s, error);
            presentInformation(u"Название не придумалось"_s, describe(error));
        }
    }
    if (self)
        endAction(OperationChannel::title, ProgressChannel::title);
}

QCoro::Task<> AppState::summaryTask(QUuid meetingID, QString transcript, QString context, std::optional<QString> snapshot,
                                    LLMCorrectionService::Config config, CancellationToken token)
{
    QPointer<AppState> self(this);
    try {
        QCoro::Task<QString> request = m_corrector->summarize(transcript, context, config, token);
        const QString summary = co_await std::move(request);
        if (!self)
            co_return;
        token.throwIfCancelled();
        if (summary.trimmed().isEmpty()) {
            presentInformation(u"Саммари не собралось"_s, emptyAnswerText);
        } else if (std::optional<Meeting> meeting = StoreLookups::fetchMeeting(meetingID, mainContext())) {
            if (!meeting->summaryEditedByUser() || meeting->summary() == snapshot) {
                const bool hadOtherChanges = mainContext().hasChanges();
                const std::optional<QString> old = meeting->summary();
                const bool oldEdited = meeting->summaryEditedByUser();
                meeting->setSummary(summary);
                meeting->setSummaryEditedByUser(false);
                MeetingPostProcessing::saveStep(mainContext(), hadOtherChanges, u"Саммари через LLM"_s, [&] {
                    meeting->setSummary(old);
                    meeting->setSummaryEditedByUser(oldEdited);
                });
            } else {
                presentNotice(u"Саммари не заменено"_s,
                              u"Пока модель собирала саммари, вы отредактировали его вручную — ваша правка сохранена."_s);
            }
        }
    } catch (const CancellationError &) {
    } catch (const std::exception &error) {
        if (self && !token.isCancelled()) {
            logFailure(u"summary regeneration failed: "_s, error);
            presentInformation(u"Саммари не собралось"_s, describe(error));
        }
    }
    if (!self)
        co_return;
    endAction(OperationChannel::summary, ProgressChannel::summary);
    drainPendingImprove();
}

QCoro::Task<> AppState::profileTask(QUuid personID, QString name, QList<Meeting> meetings, std::optional<QString> known,
                                    LLMCorrectionService::Config config, CancellationToken token)
{
    QPointer<AppState> self(this);
    try {
        const std::optional<Speaker> person = StoreLookups::fetchSpeaker(personID, mainContext());
        const QString lines = person ? PersonProfiler::evidence(*person, meetings) : QString();
        if (lines.isEmpty()) {
            presentInformation(u"Недостаточно реплик"_s, u"У этого человека нет распознанной речи, чтобы собрать профиль."_s);
        } else {
            QCoro::Task<QString> request = m_corrector->personPortrait(name, lines, known, config, token);
            const QString profile = co_await std::move(request);
            if (!self)
                co_return;
            token.throwIfCancelled();
            if (profile.trimmed().isEmpty()) {
                presentInformation(u"Профиль не собран"_s, emptyAnswerText);
            } else if (std::optional<Speaker> current = StoreLookups::fetchSpeaker(personID, mainContext())) {
                const bool hadOtherChanges = mainContext().hasChanges();
                const QString oldProfile = current->autoProfile();
                const std::optional<Date> oldAt = current->autoProfileGeneratedAt();
                const QString oldSignature = current->autoProfileSignature();
                current->setAutoProfile(profile);
                current->setAutoProfileGeneratedAt(m_options.now());
                current->setAutoProfileSignature(PersonProfiler::meetingsSignature(meetings));
                MeetingPostProcessing::saveStep(mainContext(), hadOtherChanges, u"Профиль через LLM"_s, [&] {
                    current->setAutoProfile(oldProfile);
                    current->setAutoProfileGeneratedAt(oldAt);
                    current->setAutoProfileSignature(oldSignature);
                });
            }
        }
    } catch (const CancellationError &) {
    } catch (const std::exception &error) {
        if (self && !token.isCancelled()) {
            logFailure(u"profile generation failed: "_s, error);
            presentInformation(u"Профиль не собран"_s, describe(error));
        }
    }
    if (self)
        endAction(OperationChannel::personProfile, std::nullopt);
}

QCoro::Task<> AppState::projectSummaryTask(QUuid projectID, QString name, QList<Meeting> meetings,
                                           std::optional<QString> description, LLMCorrectionService::Config config,
                                           CancellationToken token)
{
    QPointer<AppState> self(this);
    try {
        const QString materials = ProjectProfiler::evidence(meetings);
        if (materials.isEmpty()) {
            presentInformation(u"Недостаточно данных"_s,
                               u"У встреч проекта нет расшифровок или сводок, чтобы собрать сводку проекта."_s);
        } else {
            QCoro::Task<QString> request = m_corrector->projectSummary(name, materials, description, config, token);
            const QString summary = co_await std::move(request);
            if (!self)
                co_return;
            token.throwIfCancelled();
            if (summary.trimmed().isEmpty()) {
                presentInformation(u"Сводка не собрана"_s, emptyAnswerText);
            } else if (std::optional<Project> current = StoreLookups::fetchProject(projectID, mainContext())) {
                const bool hadOtherChanges = mainContext().hasChanges();
                const QString oldSummary = current->autoSummary();
                const std::optional<Date> oldAt = current->autoSummaryGeneratedAt();
                const QString oldSignature = current->autoSummarySignature();
                current->setAutoSummary(summary);
                current->setAutoSummaryGeneratedAt(m_options.now());
                current->setAutoSummarySignature(ProjectProfiler::signature(meetings));
                MeetingPostProcessing::saveStep(mainContext(), hadOtherChanges, u"Сводка проекта через LLM"_s, [&] {
                    current->setAutoSummary(oldSummary);
                    current->setAutoSummaryGeneratedAt(oldAt);
                    current->setAutoSummarySignature(oldSignature);
                });
            }
        }
    } catch (const CancellationError &) {
    } catch (const std::exception &error) {
        if (self && !token.isCancelled()) {
            logFailure(u"project summary generation failed: "_s, error);
            presentInformation(u"Сводка не собрана"_s, describe(error));
        }
    }
    if (self)
        endAction(OperationChannel::projectSummary, std::nullopt);
}

void AppState::stopTitleSuggestion()
{
    if (!m_titlingMeetingID)
        return;
    m_progress.setLine(ProgressChannel::title, ProcessingProgress{stoppingMessage, std::nullopt});
    cancelOperation(OperationChannel::title);
}

void AppState::stopSummaryRegeneration()
{
    if (!m_summarizingMeetingID)
        return;
    m_progress.setLine(ProgressChannel::summary, ProcessingProgress{stoppingMessage, std::nullopt});
    cancelOperation(OperationChannel::summary);
}

void AppState::stopPersonProfile()
{
    if (m_profilingSpeakerID)
        cancelOperation(OperationChannel::personProfile);
}

void AppState::stopProjectSummary()
{
    if (m_summarizingProjectID)
        cancelOperation(OperationChannel::projectSummary);
}

} // namespace sayloom
