#include "settings/AppSettings.h"

#include "foundation/Log.h"
#include "settings/EphemeralDefaults.h"
#include "settings/PersistentSettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace sayloom::AppSettings {
namespace {

std::mutex g_storeLock;
std::shared_ptr<SettingsStore> g_store;

std::mutex g_lastSetLock;
std::optional<QString> g_lastSetDataDirectoryPath;

std::shared_ptr<SettingsStore> makeProcessStore()
{
    std::shared_ptr<SettingsStore> created;
    if (isIsolatedRun())
        created = std::make_shared<EphemeralDefaults>();
    else
        created = std::make_shared<PersistentSettingsStore>(
            settingsFilePath(), PersistentSettingsStore::parseLaunchArguments(PersistentSettingsStore::processArguments()));
    // The first use may come from any thread; the store lives with the application's main thread
    // so that it outlives the thread that happened to create it.
    if (QCoreApplication *application = QCoreApplication::instance())
        created->moveToThread(application->thread());
    return created;
}

QString joined(const QString &folder, const QString &name)
{
    if (folder.endsWith(u'/'))
        return QString(folder + name);
    return QString(folder + u'/' + name);
}

// The environment variable's value when it is set (an empty value included).
std::optional<QString> environment(const QString &name)
{
    const QByteArray variable = name.toLatin1();
    if (!qEnvironmentVariableIsSet(variable.constData()))
        return std::nullopt;
    return qEnvironmentVariable(variable.constData());
}

template <typename Enumeration>
std::optional<Enumeration> fromLowercasedVariable(const QString &name)
{
    if (auto value = environment(name))
        return fromRawValue<Enumeration>(value->toLower());
    return std::nullopt;
}

std::optional<QString> nonEmptyVariable(const QString &name)
{
    auto value = environment(name);
    if (value && !value->isEmpty())
        return value;
    return std::nullopt;
}

} // namespace

// ---- The store --------------------------------------------------------------------------------

SettingsStore &store()
{
    std::lock_guard guard(g_storeLock);
    if (!g_store)
        g_store = makeProcessStore();
    return *g_store;
}

QString settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Sayloom/settings.json");
}

StoreOverride::StoreOverride(std::shared_ptr<SettingsStore> replacement)
{
    if (!isIsolatedRun())
        throw SimpleError(QStringLiteral("Подменить хранилище настроек можно только в изолированном запуске."));
    m_store = replacement ? std::move(replacement) : std::make_shared<EphemeralDefaults>();
    std::lock_guard guard(g_storeLock);
    m_previous = g_store;
    g_store = m_store;
}

StoreOverride::~StoreOverride()
{
    std::lock_guard guard(g_storeLock);
    g_store = m_previous;
}

// ---- Isolated runs and folders ----------------------------------------------------------------

bool isIsolatedRun()
{
    static const bool isolated = qEnvironmentVariableIsSet(isolatedRunVariable.toLatin1().constData());
    return isolated;
}

QString isolatedRoot()
{
    static const QString root = [] {
        const QString prefix = joined(QDir::tempPath(), QStringLiteral("SayloomTests-%1").arg(::getpid()));
        QByteArray pattern = QFile::encodeName(prefix + QStringLiteral("-XXXXXX"));
        if (::mkdtemp(pattern.data()) == nullptr) {
            Log::write(u"Settings", QStringLiteral("cannot create the isolated root under %1: %2")
                                         .arg(QDir::tempPath(), QString::fromLocal8Bit(std::strerror(errno))));
            return prefix;
        }
        return QFile::decodeName(pattern);
    }();
    return root;
}

QString applicationSupportDirectory()
{
    if (isIsolatedRun())
        return isolatedRoot();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString runtimeDirectory()
{
    // An isolated run must not meet the user's running copy: its sockets live under its own root.
    if (isIsolatedRun())
        return joined(isolatedRoot(), QStringLiteral("run/sayloom"));
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return joined(runtime, QStringLiteral("sayloom"));
}

QString nemotronModelFolder()
{
    return applicationSupportDirectory()
           + QStringLiteral("/Sayloom/Models/nemotron-3-diarization-c128-split-w8a8");
}

QString StorageLocation::attachmentsDir() const
{
    return joined(dataDir, QStringLiteral("Attachments"));
}

StorageLocation StorageLocation::make(const QString &dataDir, bool isCustom)
{
    StorageLocation location;
    location.dataDir = QDir::cleanPath(dataDir);
    location.storeURL = joined(location.dataDir, QStringLiteral("default.store"));
    location.recordingsRoot = joined(location.dataDir, QStringLiteral("Recordings"));
    location.isCustom = isCustom;
    return location;
}

StorageLocation StorageLocation::standard()
{
    return make(joined(applicationSupportDirectory(), QStringLiteral("Sayloom")), false);
}

StorageLocation StorageLocation::custom(const QString &dataDir)
{
    return make(dataDir, true);
}

StorageLocation StorageLocation::customInParent(const QString &parent)
{
    return make(joined(parent, QStringLiteral("Sayloom")), true);
}

QString StorageLocation::legacyStoreURL()
{
    return joined(applicationSupportDirectory(), QStringLiteral("default.store"));
}

StorageLocation StorageLocation::current()
{
    const std::optional<QString> path = store().string(dataDirectoryKey);
    if (!path || path->isEmpty())
        return standard();
    if (isIsolatedRun() && lastSetDataDirectoryPath() != *path)
        return standard();
    return custom(*path);
}

void StorageLocation::setCustomDataDirectory(const std::optional<QString> &dataDir)
{
    {
        std::lock_guard guard(g_lastSetLock);
        g_lastSetDataDirectoryPath = dataDir;
    }
    if (dataDir)
        store().setString(dataDirectoryKey, *dataDir);
    else
        store().removeObject(dataDirectoryKey);
}

std::optional<QString> StorageLocation::lastSetDataDirectoryPath()
{
    std::lock_guard guard(g_lastSetLock);
    return g_lastSetDataDirectoryPath;
}

// ---- Reading kinds ----------------------------------------------------------------------------

bool flag(const QString &key, bool absent)
{
    return SettingsStore::exactBool(store().object(key)).value_or(absent);
}

bool plainFlag(const QString &key)
{
    return store().boolValue(key);
}

double positiveNumber(const QString &key, double absent)
{
    const double value = store().doubleValue(key);
    return value > 0 ? value : absent;
}

QString text(const QString &key, const QString &absent)
{
    return store().string(key).value_or(absent);
}

QString nonEmptyText(const QString &key, const QString &absent)
{
    const std::optional<QString> value = store().string(key);
    return value && !value->isEmpty() ? *value : absent;
}

QStringList textList(const QString &key)
{
    return store().stringList(key).value_or(QStringList());
}

// ---- Engine and model overrides ---------------------------------------------------------------
// Environment first (case-folded for the choices; ignored when it matches nothing or is empty),
// then the stored text (compared exactly), then the default.

TranscriptionEngine transcriptionEngine()
{
    if (auto engine = fromLowercasedVariable<TranscriptionEngine>(engineVariable))
        return *engine;
    const auto stored = store().string(transcriptionEngineKey);
    return stored == QStringLiteral("whisper") ? TranscriptionEngine::whisper : TranscriptionEngine::parakeet;
}

ParakeetModel parakeetModel()
{
    if (auto model = fromLowercasedVariable<ParakeetModel>(parakeetVariable))
        return *model;
    const auto stored = store().string(parakeetModelKey);
    return stored == QStringLiteral("v3") ? ParakeetModel::v3 : ParakeetModel::ultra;
}

DiarizerEngine diarizerEngine()
{
    if (auto engine = fromLowercasedVariable<DiarizerEngine>(diarizerEngineVariable))
        return *engine;
    const auto stored = store().string(diarizerEngineKey);
    if (!stored)
        return DiarizerEngine::offline;
    return fromRawValue<DiarizerEngine>(*stored).value_or(DiarizerEngine::offline);
}

QString whisperModel()
{
    if (auto variable = nonEmptyVariable(whisperModelVariable)) {
        if (!isSafeModelIdentifier(*variable))
            throw SettingsError(QStringLiteral("Имя модели Whisper «%1» из переменной окружения %2 недопустимо: "
                                               "оно должно состоять только из латинских букв, цифр, точки, дефиса "
                                               "и подчёркивания.")
                                    .arg(*variable, whisperModelVariable));
        return *variable;
    }
    const QString identifier = text(whisperModelKey, defaultWhisperModel);
    requireSafeModelIdentifier(identifier);
    return identifier;
}

QString language()
{
    if (auto variable = nonEmptyVariable(whisperLanguageVariable))
        return *variable;
    return text(languageKey, defaultLanguage);
}

QString modelMirrorBase()
{
    if (auto variable = nonEmptyVariable(modelMirrorVariable))
        return *variable;
    return nonEmptyText(modelMirrorBaseKey, builtInModelMirrorBase);
}

bool isSafeModelIdentifier(QStringView identifier)
{
    if (identifier.isEmpty() || identifier == u"." || identifier == u"..")
        return false;
    for (QChar c : identifier) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
                             || u == u'.' || u == u'_' || u == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

void requireSafeModelIdentifier(const QString &identifier)
{
    if (identifier.isEmpty())
        throw SettingsError(QStringLiteral("Модель Whisper не выбрана: в настройках указано пустое имя модели."));
    if (!isSafeModelIdentifier(identifier))
        throw SettingsError(QStringLiteral("Имя модели Whisper «%1» в настройках недопустимо: оно должно "
                                           "состоять только из латинских букв, цифр, точки, дефиса и "
                                           "подчёркивания.")
                                .arg(identifier));
}

QList<WhisperModelOption> whisperModels()
{
    return {
        {QStringLiteral("openai_whisper-base"), QStringLiteral("Base"), QStringLiteral("~150 МБ · быстрая, базовое качество")},
        {QStringLiteral("openai_whisper-small"), QStringLiteral("Small"), QStringLiteral("~480 МБ · баланс скорости и качества")},
        {defaultWhisperModel, QStringLiteral("Large v3 Turbo"), QStringLiteral("~630 МБ · лучшее качество (рекомендуется)")},
    };
}

bool autoDownloadModel() { return flagOn(autoDownloadModelKey); }
bool modelMirrorEnabled() { return flagOn(modelMirrorEnabledKey); }
bool removeMicEcho() { return flagOn(removeMicEchoKey); }

// ---- Recording and call handling --------------------------------------------------------------

bool autoStart() { return flagOn(autoStartKey); }
bool confirmAutoStart() { return flagOff(confirmAutoStartKey); }
double autoStopGrace() { return positiveNumber(autoStopGraceKey, 0.5); }
bool callSegmentation() { return flagOn(callSegmentationKey); }
double splitGap() { return positiveNumber(splitGapKey, 0.1); }
double minSegment() { return positiveNumber(minSegmentKey, 3.0); }
bool splitMeetingEnabled() { return flagOn(splitMeetingEnabledKey); }
bool deleteJunkMeetings() { return flagOn(deleteJunkMeetingsKey); }
double minMeetingDuration() { return positiveNumber(minMeetingDurationKey, 30.0); }
bool finalizeOnSleep() { return flagOn(finalizeOnSleepKey); }
bool longReminder() { return flagOn(longReminderKey); }

double longReminderInterval()
{
    const double hours = store().doubleValue(longReminderHoursKey);
    return hours > 0 ? hours * 3600.0 : 7200.0;
}

bool capLongRecordings() { return flagOn(capLongRecordingsKey); }

double maxRecordingDuration()
{
    const double hours = store().doubleValue(maxHoursKey);
    return hours > 0 ? hours * 3600.0 : 21600.0;
}

bool fragmentedSystemTrack() { return flagOn(fragmentedSystemTrackKey); }
bool keepDisplayAwake() { return flagOn(keepDisplayAwakeKey); }
bool rearmSystemCapture() { return flagOn(rearmSystemCaptureKey); }
bool rearmSystemCaptureOnSilence() { return flagOn(rearmSystemCaptureOnSilenceKey); }
bool captureCallAppOnly() { return flagOn(captureCallAppOnlyKey); }
bool singleInstanceGuard() { return flagOn(singleInstanceGuardKey); }
bool recordingPanelEnabled() { return flagOff(recordingPanelKey); }
bool recordingPanelShareable() { return plainFlag(recordingPanelShareableKey); }
void setRecordingPanelShareable(bool value) { store().setBool(recordingPanelShareableKey, value); }

// ---- Diarization and recognition --------------------------------------------------------------

bool splitMixedTurns() { return flagOn(splitMixedTurnsKey); }
bool relabelWholeTurns() { return flagOn(relabelWholeTurnsKey); }
bool removeFarEcho() { return flagOn(removeFarEchoKey); }
bool dedupeOverlapTurns() { return flagOn(dedupeOverlapTurnsKey); }
bool diarizationResetBetweenMeetings() { return flagOff(diarizationResetBetweenMeetingsKey); }
bool resplitMergedClusters() { return flagOn(resplitMergedClustersKey); }
bool wideClusterResplit() { return flagOn(wideClusterResplitKey); }
bool absorbMicroClusters() { return flagOn(absorbMicroClustersKey); }
bool tighterClusterMerge() { return flagOn(tighterClusterMergeKey); }
bool looseMatchStrictEnroll() { return flagOn(looseMatchStrictEnrollKey); }
bool recognitionJudge() { return flagOn(recognitionJudgeKey); }
bool recognitionJudgeInForce() { return recognitionJudge() && tighterClusterMerge(); }
bool recognitionRetroAttach() { return flagOff(retroAttachKey); }
bool autoRemoveEmptySpeakers() { return flagOn(autoRemoveEmptySpeakersKey); }
bool showParticipation() { return flagOn(showParticipationKey); }
bool participantsQuestionsBlock() { return flagOn(participantsQuestionsBlockKey); }

// ---- Language model and assistant -------------------------------------------------------------

bool llmEnabled() { return flagOn(llmEnabledKey); }
bool llmAutoRun() { return flagOn(llmAutoRunKey); }
QString llmBaseURL() { return text(llmBaseURLKey); }
QString llmModel() { return text(llmModelKey); }
bool llmAssistantTools() { return flagOn(llmAssistantToolsKey); }
bool llmAssistantReflection() { return flagOn(llmAssistantReflectionKey); }
bool llmFollowUps() { return flagOn(llmFollowUpsKey); }
QString llmCLIPath() { return text(llmCLIPathKey); }
QString llmCLIModel() { return text(llmCLIModelKey); }

// ---- Storage, first run and views -------------------------------------------------------------

bool autoDeleteAudio() { return plainFlag(autoDeleteAudioKey); }

qint64 autoDeleteAudioDays()
{
    const qint64 days = store().integerValue(autoDeleteAudioDaysKey);
    return days < 1 ? 30 : days;
}

bool attachmentDocumentText() { return flagOn(attachmentDocumentTextKey); }

// ---- External access, companion and calendar --------------------------------------------------

bool mcpServerEnabled() { return plainFlag(mcpServerKey); }
void setMcpServerEnabled(bool value) { store().setBool(mcpServerKey, value); }
bool mcpServerProjectFiling() { return plainFlag(mcpServerProjectFilingKey); }
void setMcpServerProjectFiling(bool value) { store().setBool(mcpServerProjectFilingKey, value); }
bool mcpServerArchiveEdits() { return plainFlag(mcpServerArchiveEditsKey); }
void setMcpServerArchiveEdits(bool value) { store().setBool(mcpServerArchiveEditsKey, value); }
bool mcpServerLiveTranscript() { return plainFlag(mcpServerLiveTranscriptKey); }
void setMcpServerLiveTranscript(bool value) { store().setBool(mcpServerLiveTranscriptKey, value); }
bool mcpRequireClientApproval() { return flagOn(mcpRequireClientApprovalKey); }
void setMcpRequireClientApproval(bool value) { store().setBool(mcpRequireClientApprovalKey, value); }
bool companionEnabled() { return plainFlag(companionKey); }
void setCompanionEnabled(bool value) { store().setBool(companionKey, value); }
bool companionRelay() { return flagOn(companionRelayKey); }
void setCompanionRelay(bool value) { store().setBool(companionRelayKey, value); }

quint16 companionPort()
{
    const std::optional<qint64> port = SettingsStore::exactInteger(store().object(companionPortKey));
    if (!port)
        return defaultCompanionPort;
    return quint16(std::clamp<qint64>(*port, 0, 65535));
}

void setCompanionPort(quint16 value) { store().setInteger(companionPortKey, value); }
bool calwickWidgetEnabled() { return plainFlag(calwickWidgetKey); }
void setCalwickWidgetEnabled(bool value) { store().setBool(calwickWidgetKey, value); }
bool calendarUseEventTitle() { return flagOn(calendarUseEventTitleKey); }
void setCalendarUseEventTitle(bool value) { store().setBool(calendarUseEventTitleKey, value); }
bool calendarAgendaToLLM() { return flagOn(calendarAgendaToLLMKey); }
void setCalendarAgendaToLLM(bool value) { store().setBool(calendarAgendaToLLMKey, value); }
bool calendarSuggestNames() { return flagOn(calendarSuggestNamesKey); }
void setCalendarSuggestNames(bool value) { store().setBool(calendarSuggestNamesKey, value); }

} // namespace sayloom::AppSettings
