#pragma once

#include "appstate/MeetingImporter.h"
#include "appstate/MeetingPipeline.h"
#include "appstate/ProgressCenter.h"
#include "appstate/RecordingAlarm.h"
#include "calldetection/CallDetector.h"
#include "capture/RecordingControlling.h"
#include "capture/SystemCaptureScope.h"
#include "pipeline/TranscriptionRun.h"
#include "records/Bookmark.h"

#include "appstate/OperationRegistry.h"
#include "diarization/DiarizationRouter.h"
#include "appstate/PendingImproveQueue.h"
#include "appstate/ProcessingProgress.h"
#include "assistanttools/ArchivePipelineStatus.h"
#include "foundation/Cancellation.h"
#include "foundation/Date.h"
#include "llm/BulkLLMPass.h"
#include "llm/LLMCorrectionService.h"
#include "records/Meeting.h"
#include "records/Project.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "settings/LLMScenario.h"
#include "search/SearchIndexWarmUp.h"
#include "search/TranscriptSearchIndex.h"
#include "settingswindow/SettingsSection.h"
#include "store/SaveNotice.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QImage>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>

class QFileDialog;

namespace sayloom {

class DiarizationService;
class ModelContainer;
class PipelineDiagnostics;
class ModelContext;
class TranscriptionRouter;
class RecordingControlling;
class SleepWatcher;
class MicListenerRegistry;
struct RunningCopy;

enum class RecordingStatus { idle, recording, stopping };

// The call whose recording waits for the user's consent.
struct CallPrompt {
    std::set<QString> owners;
    bool operator==(const CallPrompt &) const = default;
};

// The consent state of the current call: asked and waiting, or answered (by the user or by a
// recording that started).
struct CallConsent {
    enum class Kind { pending, answered };
    Kind kind = Kind::pending;
    std::set<QString> owners;
    bool operator==(const CallConsent &) const = default;
};

// What a stop that came from the idle window watches while the tracks close.
struct StopWindowWatch {
    bool callEnded = false;
    bool micReturned = false;
};

// The meetings the running improvement batch has taken, and whether that batch writes summaries.
struct ImproveClaim {
    QSet<QUuid> ids;
    bool writesSummary = false;
    bool operator==(const ImproveClaim &) const = default;
};

// The one central object of the application on the main thread: the published state that the
// interface observes (recording status, busy meetings, progress lines), the long-lived services
// (the meeting pipeline, the search index, the progress centre) and the operations on meetings.
// Published values are written only when they change, each with its own change signal.
//
// Start-up: the constructor gives every field its initial value, takes the recorder, installs
// the recorder's callbacks and becomes the pipeline's host (steps 1–5); a state for a
// command-line command ends there. The graphical state then runs `wireLaunch` (steps 6–13: launch
// recovery, call detection, the exclusions observer, the 30 s timer, the sleep watcher, the
// 300 s timer, the did-save observer, retro-attach). Later subsystems add their start-up steps
// there, in that one function, at the place its numbered comments give.
class AppState : public QObject, public MeetingPipelineHost {
    Q_OBJECT
public:
    struct Options {
        // A command-line state: services and operations only; no recovery, detector, timer or
        // observer, and alerts go to standard error.
        bool headless = false;
        // The store; none: the shared controller's container.
        std::shared_ptr<ModelContainer> container;
        std::function<Date()> now = [] { return Date::now(); };
        // The system bus the sleep watcher listens on.
        std::function<QDBusConnection()> systemBus = [] { return QDBusConnection::systemBus(); };
        // Shows an alert and returns once it was dismissed; none: a raised `QMessageBox`
        // (standard error for a headless state).
        std::function<void(const QString &title, const QString &text)> presentAlert;
        // Shows an informational notice; none: an alert while the application is active, else
        // kept for its next activation.
        std::function<void(const QString &title, const QString &text)> presentNotice;
        // Waits the seconds on the state's clock; none: a timer of the event loop.
        std::function<QCoro::Task<>(double seconds)> delay;
        // What the call detector reads; none: the sound server.
        std::optional<CallDetector::Probe> callProbe;
        // The microphone users and the exclusions; none: the process-wide registry.
        MicListenerRegistry *micListeners = nullptr;
        // Resolves holder keys to applications; none: the sound server's streams at the moment.
        CallAppResolver resolveCallApp;
        // The other running copies of the application; none: the holder of the instance lock.
        std::function<int()> otherRunningCopies;
        RecordingAlarm::Environment alarm;
        // Where screenshots come from: the image of the display with that id, or an error text.
        std::function<QCoro::Task<std::variant<QImage, QString>>(quint32 displayID)> grabDisplay;
        // Transcribes a meeting's tracks (a pipeline job, or a re-transcription from its files);
        // none: the transcription run. Tests of the queue and its guards hold a job in its
        // transcription through it, which the real run cannot do at a moment the test chooses.
        std::function<QCoro::Task<>(TranscriptionRunInput input)> runTranscription;
    };

    AppState(std::shared_ptr<RecordingControlling> recorder, Options options);
    ~AppState() override;

    // The process-wide graphical state, created on first access on the main thread over a new
    // `AudioRecorder`; never released.
    static AppState &shared();
    static bool hasShared();

    // ---- Services -------------------------------------------------------------------------------
    RecordingControlling &recorder() const { return *m_recorder; }
    MeetingPipeline &meetingPipeline() { return *m_meetingPipeline; }
    const MeetingPipeline &meetingPipeline() const { return *m_meetingPipeline; }
    TranscriptionRouter &transcriber() const { return *m_transcriber; }
    LLMCorrectionService &corrector() const { return *m_corrector; }
    // The pipeline's diarization router over the application's diarization services, created on
    // first use (Sayloom/appstate/AppStateDiarization.cpp).
    DiarizationRouter &diarizationRouter();
    // Puts a router in place of the one made on first use (runs over engines of their own).
    void setDiarizationRouter(std::unique_ptr<DiarizationRouter> router);
    // The diarization service whose speaker embeddings the transcript edits measure: the router's
    // pyannote service, made with it on first use, or the one put in its place.
    DiarizationService &diarizer();
    void setDiarizer(std::shared_ptr<DiarizationService> service) { m_diarizer = std::move(service); }
    ProgressCenter &progress() { return m_progress; }
    const ProgressCenter &progress() const { return m_progress; }
    TranscriptSearchIndex &searchIndex() { return m_searchIndex; }
    SearchIndexWarmUp &searchIndexWarmUp() { return *m_searchIndexWarmUp; }
    // Builds, off the main thread, the search documents of the meetings the index misses; returns
    // when they are in or the attempt ended. A second caller waits for the running warm-up.
    QCoro::Task<> warmSearchIndex(QList<Meeting> meetings);
    const OperationRegistry &operations() const { return m_operations; }
    PendingImproveQueue &pendingImprove() { return m_pendingImprove; }
    ModelContainer &container() const { return *m_container; }
    ModelContext &mainContext() const;
    bool isHeadless() const { return m_options.headless; }
    bool isTerminating() const { return m_isTerminating; }
    void setTerminating(bool terminating) { m_isTerminating = terminating; }

    // ---- Published values -----------------------------------------------------------------------
    RecordingStatus status() const { return m_status; }
    std::optional<QUuid> recordingMeetingID() const { return m_recordingMeetingID; }
    std::optional<Date> recordingStartedAt() const { return m_recordingStartedAt; }
    std::optional<CallPrompt> pendingCallPrompt() const { return m_pendingCallPrompt; }
    // The meeting being recorded, as the recording bound it.
    const std::optional<Meeting> &recordingMeeting() const { return m_recordingMeeting; }
    bool micCaptureFailed() const { return m_micCaptureFailed; }
    bool systemCaptureFailed() const { return m_systemCaptureFailed; }
    bool micPermissionDenied() const { return m_micPermissionDenied; }
    int processingQueueCount() const { return m_processingQueueCount; }
    int pipelineBusyCount() const { return m_pipelineBusyCount; }
    std::optional<QUuid> processingMeetingID() const { return m_processingMeetingID; }
    std::optional<QUuid> reprocessingMeetingID() const { return m_reprocessingMeetingID; }
    const ImproveClaim &improveClaim() const { return m_improveClaim; }
    // The lines whose voice embeddings are being computed again; the transcript shows them busy.
    const QSet<QUuid> &recomputingUtteranceIDs() const { return m_recomputingUtteranceIDs; }
    void setRecomputingUtteranceIDs(const QSet<QUuid> &ids);
    std::optional<QUuid> improvingMeetingID() const { return m_improvingMeetingID; }
    std::optional<QUuid> runningScenarioMeetingID() const { return m_runningScenarioMeetingID; }
    std::optional<QUuid> runningScenarioSpeakerID() const { return m_runningScenarioSpeakerID; }
    std::optional<QUuid> runningScenarioProjectID() const { return m_runningScenarioProjectID; }
    std::optional<QUuid> nameCueShadowMeetingID() const { return m_nameCueShadowMeetingID; }
    std::optional<QUuid> titlingMeetingID() const { return m_titlingMeetingID; }
    std::optional<QUuid> summarizingMeetingID() const { return m_summarizingMeetingID; }
    std::optional<QUuid> profilingSpeakerID() const { return m_profilingSpeakerID; }
    std::optional<QUuid> summarizingProjectID() const { return m_summarizingProjectID; }
    const QSet<QUuid> &mergingMeetingIDs() const { return m_mergingMeetingIDs; }
    std::optional<QUuid> splittingMeetingID() const { return m_splittingMeetingID; }
    std::optional<QUuid> exportingAudioMeetingID() const { return m_exportingAudioMeetingID; }
    std::optional<QString> importingSourceName() const { return m_importingSourceName; }
    std::optional<QUuid> calendarLinkingMeetingID() const { return m_calendarLinkingMeetingID; }
    // The section a feature asks the settings window to show; the window applies it and writes
    // none back. Every write is announced, also an unchanged one.
    std::optional<SettingsSection> pendingSettingsSection() const { return m_pendingSettingsSection; }
    void setPendingSettingsSection(const std::optional<SettingsSection> &section)
    {
        m_pendingSettingsSection = section;
        Q_EMIT pendingSettingsSectionChanged();
    }

    // ---- Queries of the interface ---------------------------------------------------------------
    bool isScenarioRunning() const;
    // The reprocess line, the post-call line ("Подготовка…" while empty) or "В очереди на
    // обработку…" for a queued meeting; none otherwise.
    std::optional<ProcessingProgress> processingProgress(const QUuid &meetingID) const;
    bool isImproving(const QUuid &meetingID) const { return m_improvingMeetingID == meetingID; }
    bool isImprovePending(const QUuid &meetingID) const;
    bool isTitling(const QUuid &meetingID) const { return m_titlingMeetingID == meetingID; }
    bool isSummarizing(const QUuid &meetingID) const { return m_summarizingMeetingID == meetingID; }
    // Whether a scenario runs on the meeting, person or project with this id.
    bool isRunningScenario(const QUuid &recordID) const;
    // The channel's line while its operation works on this record (an empty line while none was
    // published yet); none while it works on another or on nothing.
    std::optional<std::optional<ProcessingProgress>> improveProgress(const QUuid &meetingID) const;
    std::optional<std::optional<ProcessingProgress>> scenarioProgress(const QUuid &recordID) const;
    std::optional<std::optional<ProcessingProgress>> titleProgress(const QUuid &meetingID) const;
    std::optional<std::optional<ProcessingProgress>> summaryProgress(const QUuid &meetingID) const;
    // What would be abandoned on quit, in the order of the quit confirmation.
    QStringList busyDescriptions() const;
    // The meetings the pipeline holds and the one being recorded.
    QSet<QUuid> busyMeetingIDs() const;

    // ---- Operations and mirrors -----------------------------------------------------------------
    // Registers a long operation and republishes; the answered token is cancelled by
    // `cancelOperation` (a later registration of the channel gets a new one).
    CancellationToken registerOperation(OperationChannel channel, OperationScope scope);
    void releaseOperation(OperationChannel channel);
    // Asks the channel's running operation to stop; nothing while the channel is free.
    void cancelOperation(OperationChannel channel);
    // Copies the registry into the fourteen busy values.
    void publishOperations();
    // Copies the pipeline state into the four pipeline values.
    void publishPipelineState(const MeetingPipeline::State &state) override;
    void setImproveClaim(const ImproveClaim &claim);
    // Shows "Останавливаю…" on the export line and cancels the export; nothing without one.
    void cancelAudioExport();
    // Shows "Останавливаю…" on the import line and cancels the running import; nothing without one.
    void cancelMeetingImport();

    // A message of none clears the channel; an identical determinate line within 0.1 s is left out.
    void publishProgress(ProgressChannel channel, const std::optional<QString> &message,
                         const std::optional<double> &fraction = std::nullopt);

    // Starts the pipeline's drain unless quitting or draining already.
    void kickPipeline();

    // The automatic language-model pass the improvement drain runs for each meeting; installed by
    // the language-model passes.
    using AutoImproveRunner = std::function<QCoro::Task<>(Meeting)>;
    void setAutoImproveRunner(AutoImproveRunner runner) { m_autoImproveRunner = std::move(runner); }
    // Works through the meetings waiting for the automatic pass, one at a time; stops when the
    // queue is empty, an improvement runs, or every queued meeting is busy.
    QCoro::Task<> drainPendingImprove() override;
    QSet<QUuid> improveBusyMeetingIDs() const;
    // The language-model improvement batch over meetings, in their order, with its progress label
    // and the reason its result notice gives; installed by the language-model passes, which also
    // clear the improvement state when the batch ends. Until then no batch starts and nothing
    // offers one.
    using ImproveBatchRunner = std::function<QCoro::Task<>(QList<QUuid> meetingIDs, QString label, QString reason,
                                                           LLMCorrectionService::Config config)>;
    void setImproveBatchRunner(ImproveBatchRunner runner) { m_improveBatchRunner = std::move(runner); }
    const ImproveBatchRunner &improveBatchRunner() const { return m_improveBatchRunner; }
    // The registry entry of the improvement: scope the first meeting; with none it is removed. The
    // caller republishes.
    static void markImproveScope(OperationRegistry &registry, const QList<QUuid> &meetingIDs);
    // The same on the state's own registry (a new cancellation with the entry), republished.
    void markImproveScope(const QList<QUuid> &meetingIDs);
    // Set when a deletion cancelled the running improvement; the improvement run reads it.
    bool improveCancelledByDeletion() const { return m_improveCancelledByDeletion; }
    void setImproveCancelledByDeletion(bool cancelled) { m_improveCancelledByDeletion = cancelled; }

    // ---- Live transcription drafts --------------------------------------------------------------
    // Why a meeting's live draft ends: its processed transcript replaced it, or the meeting is gone.
    enum class LiveDraftEnd { replaced, gone };
    // Ends the meeting's live transcription session and drops its draft; installed by the live
    // transcription (its coordinator's `retireDraft`). Until then there are no drafts to drop.
    using LiveDraftRetirer = std::function<void(const QUuid &meetingID, LiveDraftEnd reason)>;
    void setLiveDraftRetirer(LiveDraftRetirer retirer) { m_liveDraftRetirer = std::move(retirer); }
    void retireLiveDraft(const QUuid &meetingID, LiveDraftEnd reason)
    {
        if (m_liveDraftRetirer)
            m_liveDraftRetirer(meetingID, reason);
    }

    // ---- Meeting pipeline (Sayloom/appstate/AppStatePipeline.cpp) ------------------------------
    // The pipeline's host: one job's transcription on the main context, in the lane's progress
    // channel; the lane's progress line emptied.
    QCoro::Task<> runJobTask(MeetingPipelineJob job, PipelineLane lane, CancellationToken cancellation) override;
    void clearPipelineProgress(PipelineLane lane) override;
    // The follow-up passes (Sayloom/appstate/AppStateFollowUpPasses.cpp): calendar linking, the
    // automatic language-model pass and the name-cue shadow pass. Each returns at once until its
    // subsystem is built.
    QCoro::Task<> autoLinkCalendar(Meeting meeting, CancellationToken cancellation) override;
    QCoro::Task<> runAutoImprove(Meeting meeting, CancellationToken cancellation) override;
    QCoro::Task<> runNameCueShadow(Meeting meeting, bool afterReprocess, CancellationToken cancellation) override;


    // ---- Language-model passes (Sayloom/appstate/AppStateLanguageModel.cpp) -------------------
    // The facts about a meeting that its prompts carry, and a participant's label in them.
    QString meetingContext(const Meeting &meeting) const;
    QString participantLabel(const Speaker &participant) const;
    // The post-processing of one meeting on the improve line; never throws.
    QCoro::Task<> postProcessMeeting(Meeting meeting, QList<Utterance> utterances, LLMCorrectionService::Config config,
                                     ModelContext &context, PipelineDiagnostics &diagnostics,
                                     std::optional<QString> stepLabel, QString suffix, CancellationToken token);
    // Shows "Останавливаю…" and stops the running improvement; nothing while none runs.
    void stopImproving();
    // The meeting card's "Улучшить текст": always corrects; summary and title as the settings say.
    void improveTextOnRequest(const Meeting &meeting);
    // The main window's batch pass over the chosen meetings.
    void runBulkPass(const QList<Meeting> &meetings, BulkLLMPass pass);
    // A list of meetings for the improvement sequence and how to run it.
    struct ImproveRun {
        bool report = false;                  // the final report may be shown
        QList<QUuid> ids;
        QString progressLabel;
        QString header;                       // the run-log header of each meeting
        LLMCorrectionService::Config config;
        std::optional<QString> stepLabel;
    };
    // Registers the improvement and starts the sequence in its own task; returns at once. Nothing
    // while an improvement runs or without ids.
    void startImproveRun(ImproveRun run);
    QCoro::Task<> runImproveSequence(ImproveRun run, CancellationToken token);

    // Scenario runs on a meeting, a person or a project: one at a time, whatever the scope.
    void runMeetingScenario(const LLMScenario &scenario, const Meeting &meeting);
    void runPersonScenario(const LLMScenario &scenario, const Speaker &person);
    void runProjectScenario(const LLMScenario &scenario, const Project &project);
    // Shows "Останавливаю…" and stops the running scenario; nothing while none runs.
    void stopScenario();

    // The title, summary, profile and project-summary actions, each kind once at a time.
    void suggestTitle(const Meeting &meeting);
    void regenerateSummary(const Meeting &meeting);
    void buildPersonProfile(const Speaker &person);
    void buildProjectSummary(const Project &project);
    bool isProfiling(const Speaker &person) const { return m_profilingSpeakerID == person.id(); }
    bool isSummarizingProject(const Project &project) const { return m_summarizingProjectID == project.id(); }
    void stopTitleSuggestion();
    void stopSummaryRegeneration();
    void stopPersonProfile();
    void stopProjectSummary();
    // The language-model client of the names-from-conversation pass (one for all its runs).
    const LLMCorrectionService &nameCueService();
    // Whether a pipeline lane transcribes the meeting now or its queue holds a job for it.
    bool isInTranscription(const QUuid &meetingID) const;

    // Writes the stage; a stage other than the stored one gets its "ФАЗА" line in the lifecycle log.
    static void setProcessingState(MeetingPhase phase, Meeting meeting, const QString &reason);
    // Puts an imported meeting into the queue, and starts the queue unless a recording runs.
    void queueImportedMeeting(const MeetingImporter::Imported &imported);
    // Opens the file dialog of an import (one audio or video file, handed to `importRecording`)
    // and answers it; none while nothing can be imported.
    QFileDialog *showImportPanel();
    // Imports one file as a meeting and queues it. The import itself is installed by the
    // subsystem that builds it; until then nothing can be imported and the entries that offer an
    // import are disabled.
    using RecordingImporter = std::function<QCoro::Task<>(QString fileURL, MeetingImporter::Options options)>;
    void setRecordingImporter(RecordingImporter importer) { m_recordingImporter = std::move(importer); }
    bool canImportRecording() const { return bool(m_recordingImporter); }
    QCoro::Task<> importRecording(QString fileURL, MeetingImporter::Options options);
    // Recognises a stored meeting again, unless it is busy (an alert says with what).
    void reprocessMeeting(const Meeting &meeting);
    // Stops the re-recognition that is transcribing; nothing while none is.
    void stopReprocessing();
    // Transcribes the meeting's track files directly, outside the pipeline (the command line).
    QCoro::Task<> retranscribeFromFiles(Meeting meeting);
    // Recording and processing as the archive tools report them.
    ArchivePipelineStatus::Pipeline pipelineStatusSnapshot() const;
    // Closes a running recording before the application quits; afterwards no recording and no
    // drain loop starts.
    QCoro::Task<> finalizeForQuit();

    // ---- Meetings in the store ------------------------------------------------------------------
    // Deletes the meetings (optionally after one store snapshot, taken only when one of them is
    // still in a store) and, once the deletion was saved, removes their recording and attachment
    // folders and their lines of the talk-hint and name-cue journals. Each meeting's live draft
    // ends and `beforeDelete` sees it just before it is deleted. A failed save takes the deletion
    // back, touches no file and goes to the store-health alert. Answers whether it was saved.
    bool deleteMeetings(const QList<Meeting> &meetings, ModelContext &context, bool takeSnapshot,
                        const std::function<void(const Meeting &)> &beforeDelete = {});
    // One meeting in the main context, without a snapshot.
    bool deleteMeeting(const Meeting &meeting);

    // ---- Alerts ---------------------------------------------------------------------------------
    // A warning with `title` as message and the error's text below it, one "OK" button.
    void presentError(const std::exception &error, const QString &title);
    void presentError(const QString &errorText, const QString &title);
    // Keeps a notice for the moment the application becomes active again; a newer one replaces it.
    void deferNotice(const QString &title, const QString &message);
    std::optional<std::pair<QString, QString>> deferredNotice() const { return m_deferredNotice; }
    // Shows the kept notice once, on activation.
    void showDeferredNotice();

    // ---- Launch wiring --------------------------------------------------------------------------
    // Steps 6–13 of the start-up; the graphical state runs them once, right after construction.
    void wireLaunch();
    // The search index handlers of the did-save observer and the 300 s timer.
    void invalidateSearchIndexOnSave(const SaveNotice &notice);
    void searchIndexIdleTick();
    static constexpr double searchIndexIdleSeconds = 900;
    bool holdsSleepInhibitor() const;

    // ---- Handlers of the recording flow (Sayloom/appstate/AppStateRecordingEvents.cpp) ----------
    // The launch pass over meetings left "recording" or "processing" by an earlier run; at launch
    // it first tidies (false interrupted marks, and, unless another copy runs, leftover import
    // folders). A pass that had to skip meetings another copy writes retries them after 90 s.
    void recoverInterruptedRecordings(bool atLaunch = true);
    bool recoveryRetryScheduled() const { return m_recoveryRetryScheduled; }
    void limitsTick();
    void checkRecordingLimits();
    // Stops the running recording before the system sleeps; returns once both tracks are closed.
    QCoro::Task<> stopForSystemSleep();
    void recheckMicHolders();
    // The call detector's change handler.
    void handleMicHolders(const std::set<QString> &holders, Date at, std::optional<Date> inputChangedAt);

    // Recorder reports (each runs on the main thread).
    void micCaptureDidFail();
    void micCaptureDidRecover();
    void micPermissionWasDenied();
    void systemCaptureDidFail();
    void systemCaptureDidRecover(double pauseSeconds);
    void diskWriteDidFail(const QString &folderName, const QString &message);
    const QSet<QUuid> &diskWriteFailedMeetingIDs() const { return m_diskWriteFailedMeetingIDs; }
    double systemCaptureOutage() const { return m_systemCaptureOutage; }

    // ---- Recording (Sayloom/appstate/AppStateRecording.cpp) ------------------------------------
    // Creates the meeting, binds it and starts the recorder in a task. `autoStart`: call detection
    // asked; `continuesSplit`: the second meeting of an automatic split; `liveTranscript`: none
    // means the setting.
    void startRecording(bool autoStart, bool continuesSplit = false, std::optional<bool> liveTranscript = std::nullopt,
                        bool followLiveWindow = false);
    // The record toggles: start when idle, stop when recording, nothing while stopping.
    void toggleRecording();
    // Callers call it only while recording. `callEnded`: the stop comes from the idle window.
    void stopRecording(bool callEnded = false);
    // Returns once the running stop (or split) has closed the tracks and finalised; at once when
    // none runs.
    QCoro::Task<> waitForCaptureStop();
    bool isCaptureStopRunning() const { return m_captureStopsRunning > 0; }
    // Quitting during a recording: marks the state as terminating (starts are refused from now
    // on), stops a running recording as the user's stop does and returns once its tracks are
    // closed and the meeting finalised; a stop already running is only awaited. Logged before and
    // after in the lifecycle log.
    QCoro::Task<> finishRecordingForQuit();
    void finalizeRecording(const std::optional<RecordingArtifacts> &artifacts, bool wasAuto);
    SystemCaptureScope captureScope(bool autoStart);

    // Call consent, the stop window and the automatic split.
    void holdersChanged(const std::set<QString> &holders, Date at, std::optional<Date> inputChangedAt);
    void micWentIdle(Date at);
    void clearCallConsent();
    void answerCallPrompt(bool record);
    void rollOver(const QString &detail);
    std::optional<CallConsent> callConsent() const { return m_callConsent; }
    const std::set<QString> &sessionOwners() const { return m_sessionOwners; }
    const std::set<QString> &lastKnownHolders() const { return m_lastKnownHolders; }
    const std::set<QString> &lastEffectiveHolders() const { return m_lastEffectiveHolders; }
    std::optional<Date> micIdleSince() const { return m_micIdleSince; }
    bool wasAutoStarted() const { return m_wasAutoStarted; }
    int consentGeneration() const { return m_consentGeneration; }
    int idleGeneration() const { return m_idleGeneration; }
    CallDetector &callDetector() const { return *m_callDetector; }
    MicListenerRegistry &micListeners() const;
    RecordingAlarm &recordingAlarm() { return m_recordingAlarm; }

    // ---- Marks and notices (Sayloom/appstate/AppStateMarks.cpp) -------------------------------
    // Marks the moment in the meeting being recorded; false when nothing records.
    bool addBookmark(BookmarkKind kind, const QString &note);
    // Captures the display into the meeting's "shots" folder; returns once it is written or given
    // up (the interface need not wait).
    QCoro::Task<> captureScreenshot(quint32 displayID);
    // An informational alert now, or kept until the application is active again.
    void presentNotice(const QString &title, const QString &text);

Q_SIGNALS:
    void statusChanged();
    void recordingMeetingIDChanged();
    void processingQueueCountChanged();
    void pipelineBusyCountChanged();
    void processingMeetingIDChanged();
    void reprocessingMeetingIDChanged();
    void improveClaimChanged();
    void improvingMeetingIDChanged();
    void runningScenarioMeetingIDChanged();
    void runningScenarioSpeakerIDChanged();
    void runningScenarioProjectIDChanged();
    void nameCueShadowMeetingIDChanged();
    void titlingMeetingIDChanged();
    void summarizingMeetingIDChanged();
    void profilingSpeakerIDChanged();
    void summarizingProjectIDChanged();
    void mergingMeetingIDsChanged();
    void splittingMeetingIDChanged();
    void exportingAudioMeetingIDChanged();
    void importingSourceNameChanged();
    void calendarLinkingMeetingIDChanged();
    void pendingSettingsSectionChanged();
    void recordingStartedAtChanged();
    void pendingCallPromptChanged();
    void micCaptureFailedChanged();
    void systemCaptureFailedChanged();
    void micPermissionDeniedChanged();
    // A stop (or the first half of a split) has finalised.
    void captureStopFinished();
    void recomputingUtteranceIDsChanged();

protected:
    void setStatus(RecordingStatus status);
    void setRecordingMeetingID(const std::optional<QUuid> &id);

private:
    template <class T>
    void assign(T &field, const T &value, void (AppState::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    }
    // Points a running operation at another scope, keeping its cancellation.
    void rescopeOperation(OperationChannel channel, OperationScope scope);
    // The end of an improvement: line, channel and claim cleared.
    void endImprove();
    // The action's request ran: the end steps of a title, summary, profile or project summary.
    void endAction(OperationChannel channel, std::optional<ProgressChannel> line);
    QCoro::Task<> meetingScenarioTask(LLMScenario scenario, QUuid meetingID, LLMCorrectionService::Config config,
                                      CancellationToken token);
    QCoro::Task<> personScenarioTask(LLMScenario scenario, QUuid personID, QString name, QList<Meeting> meetings,
                                     LLMCorrectionService::Config config, CancellationToken token);
    QCoro::Task<> projectScenarioTask(LLMScenario scenario, QUuid projectID, QString name, QString materials,
                                      std::optional<QString> description, std::optional<QString> snapshot,
                                      LLMCorrectionService::Config config, CancellationToken token);
    void storeScenarioAnswer(const LLMScenario &scenario, const std::variant<Meeting, Speaker, Project> &subject,
                             const QString &answer, const std::optional<QString> &snapshot, const QString &logPrefix);
    QCoro::Task<> titleTask(QUuid meetingID, QString transcript, QString context, LLMCorrectionService::Config config,
                            CancellationToken token);
    QCoro::Task<> summaryTask(QUuid meetingID, QString transcript, QString context, std::optional<QString> snapshot,
                              LLMCorrectionService::Config config, CancellationToken token);
    QCoro::Task<> profileTask(QUuid personID, QString name, QList<Meeting> meetings, std::optional<QString> known,
                              LLMCorrectionService::Config config, CancellationToken token);
    QCoro::Task<> projectSummaryTask(QUuid projectID, QString name, QList<Meeting> meetings,
                                     std::optional<QString> description, LLMCorrectionService::Config config,
                                     CancellationToken token);
    void installRecorderCallbacks();
    std::optional<std::optional<ProcessingProgress>> lineWhile(bool working, ProgressChannel channel) const;
    void presentAlert(const QString &title, const QString &text);
    // A warning or an informational alert with one "OK" button (standard error for a headless
    // state).
    void showAlert(bool warning, const QString &title, const QString &text);
    // An informational alert now, with one "OK" button.
    void presentInformation(const QString &title, const QString &text);
    // The transcription run, or the one the options give.
    QCoro::Task<> transcribe(TranscriptionRunInput input);

    QCoro::Task<> delay(double seconds);
    QCoro::Task<> startCapture(QString folderName, SystemCaptureScope scope, QUuid meetingID, bool continuesSplit,
                               std::optional<std::set<QString>> consentOwners, bool autoStart);
    void discardFailedStart();
    // The recorder's stop, counted as a running stop until `captureStopEnded`.
    QCoro::Task<std::optional<RecordingArtifacts>> closeTracks();
    void captureStopEnded();
    QCoro::Task<> finishCapture(bool wasAuto);
    QCoro::Task<> finishSplit(std::optional<QUuid> previousMeetingID);
    QCoro::Task<> expireCallPrompt(double delaySeconds, int generation);
    QCoro::Task<> runStopWindow(double graceSeconds, int generation);
    QCoro::Task<> retryRecovery();
    void setFastPolling(bool fast);
    void holdersGone(Date at);
    std::set<QString> effectiveSnapshot();
    void setPendingCallPrompt(const std::optional<CallPrompt> &prompt);
    void setRecordingStartedAt(const std::optional<Date> &at);
    void raiseAlarm(const QString &title, const QString &body);
    // Sets a capture warning and plays the alarm sound while recording, once; answers whether it did.
    bool raiseCaptureWarning(bool &flag, void (AppState::*changed)());
    int countOtherRunningCopies() const;
    void saveOnRecordingRoad(const QString &what);

    Options m_options;
    std::shared_ptr<ModelContainer> m_container;

    TranscriptSearchIndex m_searchIndex;
    std::unique_ptr<SearchIndexWarmUp> m_searchIndexWarmUp;
    RecordingStatus m_status = RecordingStatus::idle;
    std::optional<QUuid> m_recordingMeetingID;
    int m_processingQueueCount = 0;
    int m_pipelineBusyCount = 0;
    ProgressCenter m_progress;
    std::optional<QUuid> m_reprocessingMeetingID;
    std::optional<QUuid> m_processingMeetingID;
    std::optional<QUuid> m_improvingMeetingID;
    ImproveClaim m_improveClaim;
    std::optional<std::pair<QString, QString>> m_deferredNotice;
    QMetaObject::Connection m_deferredNoticeObserver;
    std::optional<QUuid> m_runningScenarioMeetingID;
    std::optional<QUuid> m_runningScenarioSpeakerID;
    std::optional<QUuid> m_runningScenarioProjectID;
    std::optional<QUuid> m_titlingMeetingID;
    std::optional<QUuid> m_summarizingMeetingID;
    std::optional<QUuid> m_profilingSpeakerID;
    std::optional<QUuid> m_summarizingProjectID;
    QSet<QUuid> m_mergingMeetingIDs;
    std::optional<QUuid> m_splittingMeetingID;
    std::optional<QUuid> m_exportingAudioMeetingID;
    std::optional<QUuid> m_calendarLinkingMeetingID;
    std::optional<SettingsSection> m_pendingSettingsSection;
    std::optional<QUuid> m_nameCueShadowMeetingID;
    std::optional<QString> m_importingSourceName;
    OperationRegistry m_operations;
    QHash<OperationChannel, CancellationSource> m_operationCancellation;
    std::shared_ptr<MeetingPipeline> m_meetingPipeline = MeetingPipeline::create();
    RecordingImporter m_recordingImporter;
    ProgressThrottle m_progressThrottle;
    std::shared_ptr<RecordingControlling> m_recorder;
    bool m_isTerminating = false;
    std::unique_ptr<TranscriptionRouter> m_transcriber;
    std::unique_ptr<LLMCorrectionService> m_corrector;
    std::shared_ptr<void> m_diarizationServices;   // what the router made on first use runs on
    std::unique_ptr<DiarizationRouter> m_diarizationRouter;
    PendingImproveQueue m_pendingImprove;
    AutoImproveRunner m_autoImproveRunner;
    std::unique_ptr<LLMCorrectionService> m_nameCueService;

    bool m_wired = false;
    QTimer *m_backupTimer = nullptr;
    SleepWatcher *m_sleepObserver = nullptr;
    QTimer *m_searchIndexIdleTimer = nullptr;
    QMetaObject::Connection m_exclusionsObserver;
    QMetaObject::Connection m_searchIndexObserver;

    // The recording flow.
    std::optional<Date> m_recordingStartedAt;
    std::optional<CallPrompt> m_pendingCallPrompt;
    std::optional<Meeting> m_recordingMeeting;
    bool m_micCaptureFailed = false;
    bool m_systemCaptureFailed = false;
    bool m_micPermissionDenied = false;
    double m_systemCaptureOutage = 0;
    QSet<QUuid> m_diskWriteFailedMeetingIDs;
    QHash<QString, QUuid> m_recordingFolderMeetings;
    QSet<QString> m_diskWriteFailedTracks;
    std::unique_ptr<CallDetector> m_callDetector;
    RecordingAlarm m_recordingAlarm;
    bool m_wasAutoStarted = false;
    std::set<QString> m_sessionOwners;
    std::set<QString> m_lastKnownHolders;
    std::set<QString> m_lastEffectiveHolders;
    std::optional<Date> m_micIdleSince;
    std::optional<QString> m_idleInputDevice;   // the default source's name ("" when unreadable)
    StopWindowWatch m_stopWindowWatch;
    int m_idleGeneration = 0;
    std::optional<CallConsent> m_callConsent;
    int m_consentGeneration = 0;
    std::optional<Date> m_lastLongRecordingReminderAt;
    bool m_recoveryRetryScheduled = false;
    int m_captureStopsRunning = 0;

    // Transcript edits and the language-model batches.
    QSet<QUuid> m_recomputingUtteranceIDs;
    ImproveBatchRunner m_improveBatchRunner;
    bool m_improveCancelledByDeletion = false;
    LiveDraftRetirer m_liveDraftRetirer;
    std::shared_ptr<DiarizationService> m_diarizer;   // none: the router's pyannote service
};

} // namespace sayloom
