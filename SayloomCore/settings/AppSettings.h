#pragma once

#include "settings/SettingEnumerations.h"
#include "settings/SettingsStore.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace sayloom {

// The one place where the application's configuration is read: the settings store of this
// process, one constant per key and a typed getter per key that turns an absent or unusable value
// into the key's own default. Getters read the store afresh on every call and cache nothing, so a
// changed setting applies from the next use; call them at the point of use.
namespace AppSettings {

// ---- The store --------------------------------------------------------------------------------

// The settings store of this process, chosen at its first use: an in-memory store in an isolated
// run, otherwise the user's settings file `$XDG_CONFIG_HOME/Sayloom/settings.json` with the
// launch arguments "-sayloom.<key> <value>" laid over it. Safe to call from any thread.
SettingsStore &store();

// The path of the user's settings file (whether or not this run uses it).
QString settingsFilePath();

// Tests: puts another store in place of `store()` for the life of this object and restores the
// previous one afterwards; by default a fresh in-memory store, so every test starts from the
// defaults of every key. Only for isolated runs (a normal run keeps its store for good).
class StoreOverride {
public:
    explicit StoreOverride(std::shared_ptr<SettingsStore> replacement = {});
    ~StoreOverride();
    StoreOverride(const StoreOverride &) = delete;
    StoreOverride &operator=(const StoreOverride &) = delete;

    SettingsStore &store() const { return *m_store; }

private:
    std::shared_ptr<SettingsStore> m_store;
    std::shared_ptr<SettingsStore> m_previous;
};

// ---- Isolated runs and folders ----------------------------------------------------------------

// The environment variable that marks an isolated run (any value, also an empty one). The test
// harness sets it; an isolated run keeps its settings in memory and its data under a fresh
// temporary root, so that it never touches the user's data, settings or secrets.
inline const QString isolatedRunVariable = QStringLiteral("SAYLOOM_ISOLATED_RUN");

// Whether this process is an isolated run; fixed at the first call.
bool isIsolatedRun();
// The isolated run's root folder: a fresh folder "SayloomTests-<pid>-XXXXXX" made with mkdtemp in
// the temporary folder at the first call, fixed for the rest of the run.
QString isolatedRoot();
// The folder under which the application keeps its own data: the isolated root in an isolated
// run, else `$XDG_DATA_HOME` (by default ~/.local/share). Callers append their own subfolders.
QString applicationSupportDirectory();
// The folder of the application's sockets and lock files: `$XDG_RUNTIME_DIR/sayloom` (Qt's runtime
// location when the variable is unset); in an isolated run "run/sayloom" under the isolated root.
// Nothing is created.
QString runtimeDirectory();
// The home of the downloadable Nemotron diarizer model.
QString nemotronModelFolder();

// Where the application's data lives.
struct StorageLocation {
    QString dataDir;        // the data folder
    QString storeURL;       // dataDir/default.store
    QString recordingsRoot; // dataDir/Recordings
    bool isCustom = false;  // a folder the user chose (a moved data folder)

    QString attachmentsDir() const; // dataDir/Attachments

    bool operator==(const StorageLocation &) const = default;

    // The location in force, read afresh from "sayloom.storage.dataDirectory" on every call. In an
    // isolated run a stored path counts only when this run set it through
    // `setCustomDataDirectory`.
    static StorageLocation current();
    // applicationSupportDirectory()/Sayloom.
    static StorageLocation standard();
    static StorageLocation custom(const QString &dataDir);
    // For a folder the user picked: its data folder is parent/Sayloom.
    static StorageLocation customInParent(const QString &parent);
    // "default.store" directly in the application-support folder (the oldest layout).
    static QString legacyStoreURL();
    // Records the chosen data folder (none: back to the standard location).
    static void setCustomDataDirectory(const std::optional<QString> &dataDir);
    // The folder last given to `setCustomDataDirectory` in this run, if any.
    static std::optional<QString> lastSetDataDirectoryPath();

private:
    static StorageLocation make(const QString &dataDir, bool isCustom);
};

// ---- Keys -------------------------------------------------------------------------------------

// Transcription and speech models
inline const QString transcriptionEngineKey = QStringLiteral("sayloom.transcription.engine");
inline const QString parakeetModelKey = QStringLiteral("sayloom.transcription.parakeetModel");
inline const QString whisperModelKey = QStringLiteral("sayloom.model");
inline const QString languageKey = QStringLiteral("sayloom.language");
inline const QString autoDownloadModelKey = QStringLiteral("sayloom.autoDownloadModel");
inline const QString modelMirrorEnabledKey = QStringLiteral("sayloom.model.mirrorEnabled");
inline const QString modelMirrorBaseKey = QStringLiteral("sayloom.model.mirrorBase");
inline const QString removeMicEchoKey = QStringLiteral("sayloom.transcription.removeMicEcho");

// Recording and call handling
inline const QString autoStartKey = QStringLiteral("sayloom.autoStart");
inline const QString confirmAutoStartKey = QStringLiteral("sayloom.recording.confirmAutoStart");
inline const QString autoStopGraceKey = QStringLiteral("sayloom.autoStopGrace");
inline const QString callSegmentationKey = QStringLiteral("sayloom.callSegmentation");
inline const QString splitGapKey = QStringLiteral("sayloom.splitGap");
inline const QString minSegmentKey = QStringLiteral("sayloom.minSegment");
inline const QString splitMeetingEnabledKey = QStringLiteral("sayloom.splitMeetingEnabled");
inline const QString deleteJunkMeetingsKey = QStringLiteral("sayloom.recording.deleteJunkMeetings");
inline const QString minMeetingDurationKey = QStringLiteral("sayloom.recording.minMeetingDuration");
inline const QString finalizeOnSleepKey = QStringLiteral("sayloom.recording.finalizeOnSleep");
inline const QString longReminderKey = QStringLiteral("sayloom.recording.longReminder");
inline const QString longReminderHoursKey = QStringLiteral("sayloom.recording.longReminderHours");
inline const QString capLongRecordingsKey = QStringLiteral("sayloom.recording.capLong");
inline const QString maxHoursKey = QStringLiteral("sayloom.recording.maxHours");
inline const QString fragmentedSystemTrackKey = QStringLiteral("sayloom.recording.fragmentedSystemTrack");
inline const QString keepDisplayAwakeKey = QStringLiteral("sayloom.recording.keepDisplayAwake");
inline const QString rearmSystemCaptureKey = QStringLiteral("sayloom.recording.rearmSystemCapture");
inline const QString rearmSystemCaptureOnSilenceKey = QStringLiteral("sayloom.recording.rearmSystemCaptureOnSilence");
inline const QString captureCallAppOnlyKey = QStringLiteral("sayloom.recording.captureCallAppOnly");
inline const QString micListenersKey = QStringLiteral("sayloom.recording.micListeners");
inline const QString ignoredMicAppsKey = QStringLiteral("sayloom.recording.ignoredMicApps");
inline const QString singleInstanceGuardKey = QStringLiteral("sayloom.singleInstanceGuard");
inline const QString recordingPanelKey = QStringLiteral("sayloom.recordingPanel");
inline const QString recordingPanelShareableKey = QStringLiteral("sayloom.recordingPanel.shareable");

// Diarization and recognition
inline const QString diarizerEngineKey = QStringLiteral("sayloom.diarization.engine");
inline const QString splitMixedTurnsKey = QStringLiteral("sayloom.diarization.splitMixedTurns");
inline const QString relabelWholeTurnsKey = QStringLiteral("sayloom.diarization.relabelWholeTurns");
inline const QString removeFarEchoKey = QStringLiteral("sayloom.diarization.removeFarEcho");
inline const QString dedupeOverlapTurnsKey = QStringLiteral("sayloom.diarization.dedupeOverlapTurns");
inline const QString diarizationResetBetweenMeetingsKey = QStringLiteral("sayloom.diarization.resetBetweenMeetings");
inline const QString resplitMergedClustersKey = QStringLiteral("sayloom.diarization.resplitMergedClusters");
inline const QString wideClusterResplitKey = QStringLiteral("sayloom.diarization.wideClusterResplit");
inline const QString absorbMicroClustersKey = QStringLiteral("sayloom.diarization.absorbMicroClusters");
inline const QString tighterClusterMergeKey = QStringLiteral("sayloom.diarization.tighterClusterMerge");
inline const QString looseMatchStrictEnrollKey = QStringLiteral("sayloom.recognition.looseMatchStrictEnroll");
inline const QString recognitionJudgeKey = QStringLiteral("sayloom.recognition.judge");
inline const QString retroAttachKey = QStringLiteral("sayloom.recognition.retroAttach");
inline const QString autoRemoveEmptySpeakersKey = QStringLiteral("sayloom.ui.autoRemoveEmptySpeakers");
inline const QString showParticipationKey = QStringLiteral("sayloom.ui.showParticipation");
inline const QString participantsQuestionsBlockKey = QStringLiteral("sayloom.ui.participantsQuestionsBlock");

// Language model and assistant
inline const QString llmEnabledKey = QStringLiteral("sayloom.llm.enabled");
inline const QString llmAutoRunKey = QStringLiteral("sayloom.llm.autoRun");
inline const QString llmBaseURLKey = QStringLiteral("sayloom.llm.baseURL");
inline const QString llmModelKey = QStringLiteral("sayloom.llm.model");
inline const QString llmCorrectTextKey = QStringLiteral("sayloom.llm.correctText");
inline const QString llmRemoveFillersKey = QStringLiteral("sayloom.llm.removeFillers");
inline const QString llmSummarizeKey = QStringLiteral("sayloom.llm.summarize");
inline const QString llmSuggestTitleKey = QStringLiteral("sayloom.llm.suggestTitle");
inline const QString llmAssistantToolsKey = QStringLiteral("sayloom.llm.assistantTools");
inline const QString llmAssistantReflectionKey = QStringLiteral("sayloom.llm.assistantReflection");
inline const QString llmFollowUpsKey = QStringLiteral("sayloom.llm.followUps");
inline const QString llmSummaryPromptKey = QStringLiteral("sayloom.llm.summaryPrompt");
inline const QString llmTitlePromptKey = QStringLiteral("sayloom.llm.titlePrompt");
inline const QString llmProviderKindKey = QStringLiteral("sayloom.llm.providerKind");
inline const QString llmCLIKindKey = QStringLiteral("sayloom.llm.cliKind");
inline const QString llmCLIPathKey = QStringLiteral("sayloom.llm.cliPath");
inline const QString llmCLIModelKey = QStringLiteral("sayloom.llm.cliModel");
inline const QString llmCLIExtraArgsKey = QStringLiteral("sayloom.llm.cliExtraArgs");
inline const QString llmScenariosKey = QStringLiteral("sayloom.llm.scenarios");
inline const QString llmProjectScenariosKey = QStringLiteral("sayloom.llm.scenarios.project");
inline const QString assistantStyleAssessmentsKey = QStringLiteral("sayloom.assistant.style.assessments");
inline const QString assistantStyleLengthKey = QStringLiteral("sayloom.assistant.style.length");
inline const QString assistantStyleToneKey = QStringLiteral("sayloom.assistant.style.tone");
inline const QString assistantStyleLanguageKey = QStringLiteral("sayloom.assistant.style.language");
inline const QString assistantStyleNoteKey = QStringLiteral("sayloom.assistant.style.note");

// Storage, first run and views
inline const QString dataDirectoryKey = QStringLiteral("sayloom.storage.dataDirectory");
inline const QString autoDeleteAudioKey = QStringLiteral("sayloom.storage.autoDeleteAudio");
inline const QString autoDeleteAudioDaysKey = QStringLiteral("sayloom.storage.autoDeleteAudioDays");
inline const QString attachmentDocumentTextKey = QStringLiteral("sayloom.attachments.documentText");
inline const QString onboardingAskedNameKey = QStringLiteral("sayloom.onboarding.askedName");
inline const QString archiveCalendarModeKey = QStringLiteral("sayloom.archiveCalendar.mode");

// External access, companion and calendar
inline const QString mcpServerKey = QStringLiteral("sayloom.mcpServer");
inline const QString mcpServerProjectFilingKey = QStringLiteral("sayloom.mcpServer.projectFiling");
inline const QString mcpServerArchiveEditsKey = QStringLiteral("sayloom.mcpServer.archiveEdits");
inline const QString mcpServerLiveTranscriptKey = QStringLiteral("sayloom.mcpServer.liveTranscript");
inline const QString mcpRequireClientApprovalKey = QStringLiteral("sayloom.mcpServer.requireClientApproval");
inline const QString mcpServerClientsKey = QStringLiteral("sayloom.mcpServer.clients");
inline const QString companionKey = QStringLiteral("sayloom.companion");
inline const QString companionRelayKey = QStringLiteral("sayloom.companion.relay");
inline const QString companionPortKey = QStringLiteral("sayloom.companion.port");
inline const QString calwickWidgetKey = QStringLiteral("sayloom.calendar.calwickWidget");
inline const QString calendarUseEventTitleKey = QStringLiteral("sayloom.calendar.useEventTitle");
inline const QString calendarAgendaToLLMKey = QStringLiteral("sayloom.calendar.agendaToLLM");
inline const QString calendarSuggestNamesKey = QStringLiteral("sayloom.calendar.suggestNames");

// ---- Reading kinds ----------------------------------------------------------------------------
// The rules by which the getters below read their keys; owners of keys not declared here use
// them too.

// The stored object if it is a Boolean (or the number 0 or 1); anything else, text included,
// counts as absent and gives `absent`.
bool flag(const QString &key, bool absent);
inline bool flagOn(const QString &key) { return flag(key, true); }
inline bool flagOff(const QString &key) { return flag(key, false); }
// The store's Boolean read: absent false; numbers and true-like texts convert.
bool plainFlag(const QString &key);
// The store's floating-point read; 0 or below (or not a number) gives the default.
double positiveNumber(const QString &key, double absent);
// The stored text as it is (also when empty), or the default when absent.
QString text(const QString &key, const QString &absent = {});
// The stored text, or the default when absent or empty.
QString nonEmptyText(const QString &key, const QString &absent);
// The store's list-of-texts read; absent or not a list of texts gives an empty list.
QStringList textList(const QString &key);

// ---- Getters ----------------------------------------------------------------------------------

// Transcription and speech models (the six engine and model getters read their environment
// override first; see EngineOverrides in AppSettings.cpp)
TranscriptionEngine transcriptionEngine(); // "SAYLOOM_ENGINE"
ParakeetModel parakeetModel();             // "SAYLOOM_PARAKEET"
// The Whisper model identifier ("SAYLOOM_WHISPER_MODEL", then "sayloom.model"). It names a
// folder, so it must be one path component of [A-Za-z0-9._-] and not "." or "..": anything else
// throws SettingsError with a Russian message.
QString whisperModel();
QString language();                        // "SAYLOOM_WHISPER_LANG"
DiarizerEngine diarizerEngine();           // "SAYLOOM_DIARIZER_ENGINE"
QString modelMirrorBase();                 // "SAYLOOM_MODEL_MIRROR"
bool autoDownloadModel();
bool modelMirrorEnabled();
bool removeMicEcho();

// The environment variables of the six getters above.
inline const QString engineVariable = QStringLiteral("SAYLOOM_ENGINE");
inline const QString parakeetVariable = QStringLiteral("SAYLOOM_PARAKEET");
inline const QString diarizerEngineVariable = QStringLiteral("SAYLOOM_DIARIZER_ENGINE");
inline const QString whisperModelVariable = QStringLiteral("SAYLOOM_WHISPER_MODEL");
inline const QString whisperLanguageVariable = QStringLiteral("SAYLOOM_WHISPER_LANG");
inline const QString modelMirrorVariable = QStringLiteral("SAYLOOM_MODEL_MIRROR");

inline const QString defaultWhisperModel = QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB");
inline const QString defaultLanguage = QStringLiteral("ru");
// The built-in model mirror: the folder of release files that mirrored model archives and their
// "SHA256SUMS" list are fetched from.
inline const QString builtInModelMirrorBase =
    QStringLiteral("https://github.com/sayloom/model-mirror/releases/download/models-v1");

// Whether a text is a safe model identifier: one path component of [A-Za-z0-9._-], not "." or
// "..", not empty. `requireSafeModelIdentifier` throws SettingsError otherwise.
bool isSafeModelIdentifier(QStringView identifier);
void requireSafeModelIdentifier(const QString &identifier);

// The Whisper models the program knows, in the order the settings show them.
QList<WhisperModelOption> whisperModels();

// Recording and call handling
bool autoStart();
bool confirmAutoStart();
double autoStopGrace();         // seconds
bool callSegmentation();
double splitGap();              // seconds
double minSegment();            // seconds
bool splitMeetingEnabled();
bool deleteJunkMeetings();
double minMeetingDuration();    // seconds
bool finalizeOnSleep();
bool longReminder();
double longReminderInterval();  // seconds (the key holds hours)
bool capLongRecordings();
double maxRecordingDuration();  // seconds (the key holds hours)
bool fragmentedSystemTrack();
bool keepDisplayAwake();
bool rearmSystemCapture();
bool rearmSystemCaptureOnSilence();
bool captureCallAppOnly();
bool singleInstanceGuard();
bool recordingPanelEnabled();
bool recordingPanelShareable();
void setRecordingPanelShareable(bool value);

// Diarization and recognition
bool splitMixedTurns();
bool relabelWholeTurns();
bool removeFarEcho();
bool dedupeOverlapTurns();
bool diarizationResetBetweenMeetings();
bool resplitMergedClusters();
bool wideClusterResplit();
bool absorbMicroClusters();
bool tighterClusterMerge();
bool looseMatchStrictEnroll();
bool recognitionJudge();
// Whether the second-stage recognition judge is in force: "sayloom.recognition.judge" and
// "sayloom.diarization.tighterClusterMerge" both on. The recognition core builds its configured
// judge from this.
bool recognitionJudgeInForce();
bool recognitionRetroAttach();
bool autoRemoveEmptySpeakers();
bool showParticipation();
bool participantsQuestionsBlock();

// Language model and assistant (the rest of the language-model settings are in
// LanguageModelSettings.h)
bool llmEnabled();
bool llmAutoRun();
QString llmBaseURL();
QString llmModel();
bool llmAssistantTools();
bool llmAssistantReflection();
bool llmFollowUps();
QString llmCLIPath();
QString llmCLIModel();
// The same three settings under the names the assistant uses for them.
inline bool assistantToolsEnabled() { return llmAssistantTools(); }
inline bool assistantReflection() { return llmAssistantReflection(); }
inline bool followUpsEnabled() { return llmFollowUps(); }

// Storage, first run and views
bool autoDeleteAudio();
qint64 autoDeleteAudioDays();
bool attachmentDocumentText();

// External access, companion and calendar (read-write)
bool mcpServerEnabled();
void setMcpServerEnabled(bool value);
bool mcpServerProjectFiling();
void setMcpServerProjectFiling(bool value);
bool mcpServerArchiveEdits();
void setMcpServerArchiveEdits(bool value);
bool mcpServerLiveTranscript();
void setMcpServerLiveTranscript(bool value);
bool mcpRequireClientApproval();
void setMcpRequireClientApproval(bool value);
bool companionEnabled();
void setCompanionEnabled(bool value);
bool companionRelay();
void setCompanionRelay(bool value);
quint16 companionPort();
void setCompanionPort(quint16 value);
bool calwickWidgetEnabled();
void setCalwickWidgetEnabled(bool value);
bool calendarUseEventTitle();
void setCalendarUseEventTitle(bool value);
bool calendarAgendaToLLM();
void setCalendarAgendaToLLM(bool value);
bool calendarSuggestNames();
void setCalendarSuggestNames(bool value);

inline constexpr quint16 defaultCompanionPort = 47655;

} // namespace AppSettings

} // namespace sayloom
