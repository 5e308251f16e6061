#include "AppState.h"

#include "SleepWatcher.h"

#include "appstate/MeetingDeletion.h"
#include "attachments/DocumentTextChild.h"
#include "journal/NameCueJournal.h"
#include "journal/TalkHintJournal.h"
#include "capture/AudioRecorder.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "llm/LLMCorrectionService.h"
#include "speech/TranscriptionRouter.h"
#include "settings/AppSettings.h"
#include "settings/LanguageModelSettings.h"
#include "storage/PerfTrace.h"
#include "storage/PersistenceController.h"
#include "storage/StoreHealth.h"
#include "appstate/StoreLookups.h"
#include "capture/MicListenerRegistry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SaveSignal.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

AppState *sharedState = nullptr;

const QString preparingMessage = u"Подготовка…"_s;
const QString stoppingMessage = u"Останавливаю…"_s;

} // namespace

AppState::AppState(std::shared_ptr<RecordingControlling> recorder, Options options)
    : m_options(std::move(options)), m_searchIndex([now = m_options.now] { return now(); })
{
    // 1. Every field has its initial value; the services are made in declaration order.
    m_container = m_options.container ? m_options.container : PersistenceController::shared().sharedContainer();
    m_searchIndexWarmUp = std::make_unique<SearchIndexWarmUp>(m_searchIndex, m_container);
    m_transcriber = std::make_unique<TranscriptionRouter>();
    m_corrector = std::make_unique<LLMCorrectionService>();
    m_autoImproveRunner = [this](Meeting meeting) { return runAutoImprove(std::move(meeting), {}); };
    m_callDetector = std::make_unique<CallDetector>(m_options.callProbe ? *m_options.callProbe : CallDetector::soundServerProbe(),
                                                    m_options.now);
    m_recordingAlarm = RecordingAlarm(m_options.alarm);
    // 2. The recorder.
    m_recorder = std::move(recorder);
    // 3. The recorder's callbacks.
    installRecorderCallbacks();
    // 4. The pipeline's host; the pipeline is owned by this state and never outlives it.
    m_meetingPipeline->setHost(this);
    // 5. A command-line state ends here.
}

AppState::~AppState()
{
    m_meetingPipeline->clearHost();
    if (sharedState == this)
        sharedState = nullptr;
}

AppState &AppState::shared()
{
    if (!sharedState) {
        sharedState = new AppState(std::make_shared<AudioRecorder>(), Options{});
        sharedState->wireLaunch();
    }
    return *sharedState;
}

bool AppState::hasShared()
{
    return sharedState != nullptr;
}

ModelContext &AppState::mainContext() const
{
    return m_container->mainContext();
}

// ---- Launch wiring ------------------------------------------------------------------------------

void AppState::wireLaunch()
{
    if (m_options.headless || m_wired)
        return;
    m_wired = true;
    QPointer<AppState> self(this);

    // Attached documents are read by a child of this program, under limits.
    DocumentTextChild::install(QCoreApplication::applicationFilePath());

    // 6. Launch recovery: the clean-up, then interrupted recordings back into the queue.
    PerfTrace::measure(u"launch.recoverInterrupted"_s, 0, [this] { recoverInterruptedRecordings(); });

    // 7. The call detector: its start evaluates the holders present at launch.
    m_callDetector->start([self](const std::set<QString> &holders, Date at, std::optional<Date> inputChangedAt) {
        if (self)
            self->handleMicHolders(holders, at, inputChangedAt);
    });

    // 8. Changes of the excluded microphone users re-evaluate the holders.
    m_exclusionsObserver = connect(&micListeners(), &MicListenerRegistry::exclusionsChanged, this,
                                   [self] {
                                       if (self)
                                           self->recheckMicHolders();
                                   });

    // 9. Every 30 s: the store's backup probe (also once the state is gone), then the recording
    // length check.
    m_backupTimer = new QTimer(this);
    m_backupTimer->setInterval(std::chrono::seconds(30));
    connect(m_backupTimer, &QTimer::timeout, this, [self] {
        PersistenceController::shared().probeSnapshot();
        if (self)
            self->limitsTick();
    });
    m_backupTimer->start();

    // 10. Before the system sleeps, the sleep handler runs under a delay lock of logind.
    m_sleepObserver = new SleepWatcher(m_options.systemBus(), [self]() -> QCoro::Task<> {
        if (self)
            co_await self->stopForSystemSleep();
    }, this);

    // 11. Every 300 s: an index unused for more than 900 s drops its documents.
    m_searchIndexIdleTimer = new QTimer(this);
    m_searchIndexIdleTimer->setInterval(std::chrono::seconds(300));
    connect(m_searchIndexIdleTimer, &QTimer::timeout, this, &AppState::searchIndexIdleTick);
    m_searchIndexIdleTimer->start();

    // 12. Saves of meetings, lines or speakers empty the search index.
    m_searchIndexObserver = connect(m_container.get(), &ModelContainer::didSave, this, &AppState::invalidateSearchIndexOnSave);

    // 13. Retroactive voice attachment (its issue): created here and started.
}

bool AppState::holdsSleepInhibitor() const
{
    return m_sleepObserver && m_sleepObserver->holdsInhibitor();
}

void AppState::invalidateSearchIndexOnSave(const SaveNotice &notice)
{
    const auto summary = SaveSignal::summary(notice.userInfo);
    if (SaveSignal::touches(u"Meeting"_s, summary) || SaveSignal::touches(u"Utterance"_s, summary)
        || SaveSignal::touches(u"Speaker"_s, summary)) {
        m_searchIndexWarmUp->cancel();
        m_searchIndex.invalidate();
    }
}

QCoro::Task<> AppState::warmSearchIndex(QList<Meeting> meetings)
{
    co_await m_searchIndexWarmUp->warm(std::move(meetings));
}

void AppState::searchIndexIdleTick()
{
    m_searchIndex.purgeIfIdle(m_options.now(), searchIndexIdleSeconds);
}

// ---- Published values ---------------------------------------------------------------------------

void AppState::setStatus(RecordingStatus status)
{
    assign(m_status, status, &AppState::statusChanged);
}

void AppState::setRecordingMeetingID(const std::optional<QUuid> &id)
{
    assign(m_recordingMeetingID, id, &AppState::recordingMeetingIDChanged);
}

void AppState::setImproveClaim(const ImproveClaim &claim)
{
    assign(m_improveClaim, claim, &AppState::improveClaimChanged);
}

void AppState::setRecomputingUtteranceIDs(const QSet<QUuid> &ids)
{
    assign(m_recomputingUtteranceIDs, ids, &AppState::recomputingUtteranceIDsChanged);
}

void AppState::markImproveScope(OperationRegistry &registry, const QList<QUuid> &meetingIDs)
{
    if (meetingIDs.isEmpty())
        registry.release(OperationChannel::improve);
    else
        registry.registerOperation(OperationChannel::improve, OperationScope::meeting(meetingIDs.first()));
}

void AppState::markImproveScope(const QList<QUuid> &meetingIDs)
{
    markImproveScope(m_operations, meetingIDs);
    if (meetingIDs.isEmpty())
        m_operationCancellation.remove(OperationChannel::improve);
    else
        m_operationCancellation.insert(OperationChannel::improve, CancellationSource());
    publishOperations();
}

void AppState::publishOperations()
{
    const OperationRegistry &registry = m_operations;
    assign(m_improvingMeetingID, registry.meetingID(OperationChannel::improve), &AppState::improvingMeetingIDChanged);
    assign(m_runningScenarioMeetingID, registry.meetingID(OperationChannel::scenario), &AppState::runningScenarioMeetingIDChanged);
    assign(m_runningScenarioSpeakerID, registry.personID(OperationChannel::scenario), &AppState::runningScenarioSpeakerIDChanged);
    assign(m_runningScenarioProjectID, registry.projectID(OperationChannel::scenario), &AppState::runningScenarioProjectIDChanged);
    assign(m_nameCueShadowMeetingID, registry.meetingID(OperationChannel::nameCueShadow), &AppState::nameCueShadowMeetingIDChanged);
    assign(m_titlingMeetingID, registry.meetingID(OperationChannel::title), &AppState::titlingMeetingIDChanged);
    assign(m_summarizingMeetingID, registry.meetingID(OperationChannel::summary), &AppState::summarizingMeetingIDChanged);
    assign(m_profilingSpeakerID, registry.personID(OperationChannel::personProfile), &AppState::profilingSpeakerIDChanged);
    assign(m_summarizingProjectID, registry.projectID(OperationChannel::projectSummary), &AppState::summarizingProjectIDChanged);
    assign(m_mergingMeetingIDs, registry.meetingIDs(OperationChannel::merge), &AppState::mergingMeetingIDsChanged);
    assign(m_splittingMeetingID, registry.meetingID(OperationChannel::split), &AppState::splittingMeetingIDChanged);
    assign(m_exportingAudioMeetingID, registry.meetingID(OperationChannel::audioExport), &AppState::exportingAudioMeetingIDChanged);
    assign(m_importingSourceName, registry.sourceName(OperationChannel::recordingImport), &AppState::importingSourceNameChanged);
    assign(m_calendarLinkingMeetingID, registry.meetingID(OperationChannel::calendarLink), &AppState::calendarLinkingMeetingIDChanged);
}

void AppState::publishPipelineState(const MeetingPipeline::State &state)
{
    const auto laneMeeting = [&state](PipelineLane lane) -> std::optional<QUuid> {
        const auto found = state.transcribing.constFind(lane);
        return found == state.transcribing.cend() ? std::nullopt : std::optional(*found);
    };
    assign(m_processingMeetingID, laneMeeting(PipelineLane::postCall), &AppState::processingMeetingIDChanged);
    assign(m_reprocessingMeetingID, laneMeeting(PipelineLane::reprocess), &AppState::reprocessingMeetingIDChanged);
    assign(m_processingQueueCount, int(state.queue.size()), &AppState::processingQueueCountChanged);
    assign(m_pipelineBusyCount, int(state.busyMeetingIDs().size()), &AppState::pipelineBusyCountChanged);
}

CancellationToken AppState::registerOperation(OperationChannel channel, OperationScope scope)
{
    m_operations.registerOperation(channel, std::move(scope));
    m_operationCancellation.insert(channel, CancellationSource());
    publishOperations();
    return m_operationCancellation.value(channel).token();
}

void AppState::releaseOperation(OperationChannel channel)
{
    m_operations.release(channel);
    m_operationCancellation.remove(channel);
    publishOperations();
}

void AppState::cancelOperation(OperationChannel channel)
{
    const auto found = m_operationCancellation.find(channel);
    if (found != m_operationCancellation.end())
        found->cancel();
}

void AppState::cancelAudioExport()
{
    if (!m_exportingAudioMeetingID)
        return;
    m_progress.setLine(ProgressChannel::audioExport, ProcessingProgress{stoppingMessage, std::nullopt});
    cancelOperation(OperationChannel::audioExport);
}

void AppState::cancelMeetingImport()
{
    if (!m_importingSourceName)
        return;
    m_progress.setLine(ProgressChannel::meetingImport, ProcessingProgress{stoppingMessage, std::nullopt});
    cancelOperation(OperationChannel::recordingImport);
}

// ---- Queries ------------------------------------------------------------------------------------

bool AppState::isScenarioRunning() const
{
    return m_runningScenarioMeetingID || m_runningScenarioSpeakerID || m_runningScenarioProjectID;
}

std::optional<ProcessingProgress> AppState::processingProgress(const QUuid &meetingID) const
{
    const ProcessingProgress preparing{preparingMessage, std::nullopt};
    if (m_reprocessingMeetingID == meetingID)
        return m_progress.line(ProgressChannel::reprocess).value_or(preparing);
    if (m_processingMeetingID == meetingID)
        return m_progress.line(ProgressChannel::recording).value_or(preparing);
    if (queuedJobsContain(meetingID, m_meetingPipeline->state().queue))
        return ProcessingProgress{u"В очереди на обработку…"_s, std::nullopt};
    return std::nullopt;
}

bool AppState::isRunningScenario(const QUuid &recordID) const
{
    return m_runningScenarioMeetingID == recordID || m_runningScenarioSpeakerID == recordID
           || m_runningScenarioProjectID == recordID;
}

std::optional<std::optional<ProcessingProgress>> AppState::lineWhile(bool working, ProgressChannel channel) const
{
    if (!working)
        return std::nullopt;
    return std::optional<std::optional<ProcessingProgress>>(std::in_place, m_progress.line(channel));
}

std::optional<std::optional<ProcessingProgress>> AppState::improveProgress(const QUuid &meetingID) const
{
    return lineWhile(isImproving(meetingID), ProgressChannel::improve);
}

std::optional<std::optional<ProcessingProgress>> AppState::scenarioProgress(const QUuid &recordID) const
{
    return lineWhile(isRunningScenario(recordID), ProgressChannel::scenario);
}

std::optional<std::optional<ProcessingProgress>> AppState::titleProgress(const QUuid &meetingID) const
{
    return lineWhile(isTitling(meetingID), ProgressChannel::title);
}

std::optional<std::optional<ProcessingProgress>> AppState::summaryProgress(const QUuid &meetingID) const
{
    return lineWhile(isSummarizing(meetingID), ProgressChannel::summary);
}

bool AppState::isImprovePending(const QUuid &meetingID) const
{
    return (m_pendingImprove.ids.contains(meetingID) && AppSettings::llmSummarize())
           || (m_improveClaim.writesSummary && m_improveClaim.ids.contains(meetingID));
}

QStringList AppState::busyDescriptions() const
{
    QStringList descriptions;
    if (m_status == RecordingStatus::recording)
        descriptions.append(u"идёт запись"_s);
    else if (m_status == RecordingStatus::stopping)
        descriptions.append(u"сохранение записи"_s);
    const MeetingPipeline::State &pipeline = m_meetingPipeline->state();
    descriptions += pipelineBusyDescriptions(pipeline.queue.size(), pipeline.transcribing);
    descriptions += m_operations.busyDescriptions();
    const qsizetype waiting = m_pendingImprove.ids.size();
    if (waiting == 1)
        descriptions.append(u"сборка итогов встречи"_s);
    else if (waiting > 1)
        descriptions.append(u"сборка итогов встреч ("_s + QString::number(waiting) + u")"_s);
    return descriptions;
}

QSet<QUuid> AppState::busyMeetingIDs() const
{
    QSet<QUuid> ids = m_meetingPipeline->state().busyMeetingIDs();
    if (m_recordingMeetingID)
        ids.insert(*m_recordingMeetingID);
    return ids;
}

QSet<QUuid> AppState::improveBusyMeetingIDs() const
{
    QSet<QUuid> ids;
    if (m_reprocessingMeetingID)
        ids.insert(*m_reprocessingMeetingID);
    if (m_summarizingMeetingID)
        ids.insert(*m_summarizingMeetingID);
    return ids;
}

// ---- Progress and the improvement queue ---------------------------------------------------------

void AppState::publishProgress(ProgressChannel channel, const std::optional<QString> &message, const std::optional<double> &fraction)
{
    if (!message) {
        m_progressThrottle.clear(channel);
        m_progress.setLine(channel, std::nullopt);
        return;
    }
    if (!m_progressThrottle.admit(channel, *message, fraction, m_options.now()))
        return;
    m_progress.setLine(channel, ProcessingProgress{*message, fraction});
}

void AppState::kickPipeline()
{
    if (m_isTerminating)
        return;
    m_meetingPipeline->startDraining();
}

QCoro::Task<> AppState::drainPendingImprove()
{
    QPointer<AppState> self(this);
    while (self && !m_pendingImprove.isEmpty() && !m_improvingMeetingID && m_autoImproveRunner) {
        const std::optional<QUuid> next = m_pendingImprove.popFirst(improveBusyMeetingIDs());
        if (!next)
            co_return;
        const std::optional<Meeting> meeting = StoreLookups::fetchMeeting(*next, mainContext());
        if (!meeting)
            continue;
        AutoImproveRunner runner = m_autoImproveRunner;
        try {
            co_await runner(*meeting);
        } catch (const std::exception &error) {
            Log::write(u"AppState", QString(u"автоматическая обработка встречи не удалась: "_s + QString::fromUtf8(error.what())));
        }
    }
}

// ---- Meetings in the store ----------------------------------------------------------------------

bool AppState::deleteMeetings(const QList<Meeting> &meetings, ModelContext &context, bool takeSnapshot,
                              const std::function<void(const Meeting &)> &beforeDelete)
{
    MeetingDeletion::Plan plan;
    plan.recordingsRoot = AppSettings::StorageLocation::current().recordingsRoot;
    plan.talkHintJournal = TalkHintJournal::defaultURL();
    plan.nameCueJournal = NameCueJournal::defaultURL();
    // A state on a store of its own (tests) has no shared controller to snapshot.
    if (takeSnapshot && !m_options.container)
        plan.snapshot = [] { PersistenceController::shared().snapshotNow(); };
    plan.beforeDelete = [this, &beforeDelete](const Meeting &meeting) {
        retireLiveDraft(meeting.id(), LiveDraftEnd::gone);
        if (beforeDelete)
            beforeDelete(meeting);
    };
    return MeetingDeletion::deleteMeetings(meetings, context, plan).saved;
}

bool AppState::deleteMeeting(const Meeting &meeting)
{
    return deleteMeetings({meeting}, mainContext(), false);
}

// ---- Alerts -------------------------------------------------------------------------------------

void AppState::presentAlert(const QString &title, const QString &text)
{
    if (m_options.presentAlert) {
        m_options.presentAlert(title, text);
        return;
    }
    showAlert(true, title, text);
}

void AppState::showAlert(bool warning, const QString &title, const QString &text)
{
    if (m_options.headless || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n%s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        return;
    }
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, QString(), title);
    box.setInformativeText(text);
    box.addButton(u"OK"_s, QMessageBox::AcceptRole);
    box.raise();
    box.activateWindow();
    box.exec();
}

void AppState::presentError(const std::exception &error, const QString &title)
{
    const auto *known = dynamic_cast<const Error *>(&error);
    presentError(known ? known->message() : QString::fromUtf8(error.what()), title);
}

void AppState::presentError(const QString &errorText, const QString &title)
{
    presentAlert(title, errorText);
}

void AppState::deferNotice(const QString &title, const QString &message)
{
    m_deferredNotice = std::pair(title, message);
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (m_deferredNoticeObserver || !application)
        return;
    QPointer<AppState> self(this);
    m_deferredNoticeObserver = connect(application, &QGuiApplication::applicationStateChanged, this,
                                       [self](Qt::ApplicationState state) {
                                           if (self && state == Qt::ApplicationActive)
                                               self->showDeferredNotice();
                                       });
}

void AppState::showDeferredNotice()
{
    if (m_deferredNoticeObserver) {
        disconnect(m_deferredNoticeObserver);
        m_deferredNoticeObserver = {};
    }
    if (!m_deferredNotice)
        return;
    const auto [title, message] = *m_deferredNotice;
    m_deferredNotice.reset();
    presentAlert(title, message);
}

} // namespace sayloom
