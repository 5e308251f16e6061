// The road of a recording: the start, the stop and the finalisation that queues the meeting for
// transcription, the call consent, the stop window of an automatic recording and its split into
// two meetings when one call follows another.

#include "AppState.h"

#include "appstate/LifecycleText.h"

#include "appstate/MeetingTitles.h"
#include "calldetection/CallAppResolution.h"
#include "capture/MicListenerRegistry.h"
#include "capture/MicrophoneUsers.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/UuidText.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace sayloom {

using LifecycleText::flag;
using LifecycleText::idOrDash;

namespace {

QString joinedSorted(const std::set<QString> &keys)
{
    QStringList list(keys.begin(), keys.end());   // a std::set is sorted already
    return list.join(u' ');
}

// ["a", "b"]
QString quotedList(const std::set<QString> &keys)
{
    QStringList quoted;
    for (const QString &key : keys)
        quoted.append(u'"' + key + u'"');
    return u'[' + quoted.join(u", "_s) + u']';
}

bool shareAKey(const std::set<QString> &a, const std::set<QString> &b)
{
    return std::any_of(a.begin(), a.end(), [&b](const QString &key) { return b.contains(key); });
}

QString errorText(const std::exception &error)
{
    const auto *known = dynamic_cast<const Error *>(&error);
    return known ? known->message() : QString::fromUtf8(error.what());
}

void lifecycle(const QString &line)
{
    RecordingLifecycleLog::log(line);
}

QString statusName(RecordingStatus status)
{
    switch (status) {
    case RecordingStatus::idle:
        return u"idle"_s;
    case RecordingStatus::recording:
        return u"recording"_s;
    case RecordingStatus::stopping:
        return u"stopping"_s;
    }
    return {};
}

} // namespace

// ---- Helpers ------------------------------------------------------------------------------------

MicListenerRegistry &AppState::micListeners() const
{
    return m_options.micListeners ? *m_options.micListeners : MicListenerRegistry::shared();
}

QCoro::Task<> AppState::delay(double seconds)
{
    if (m_options.delay) {
        std::function<QCoro::Task<>(double)> wait = m_options.delay;
        co_await wait(seconds);
        co_return;
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(std::chrono::milliseconds(qint64(std::ceil(std::max(0.0, seconds) * 1000))));
    co_await timer;
}

void AppState::setPendingCallPrompt(const std::optional<CallPrompt> &prompt)
{
    assign(m_pendingCallPrompt, prompt, &AppState::pendingCallPromptChanged);
}

void AppState::setRecordingStartedAt(const std::optional<Date> &at)
{
    assign(m_recordingStartedAt, at, &AppState::recordingStartedAtChanged);
}

void AppState::setFastPolling(bool fast)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_callDetector->fast() == fast)
        return;
    m_callDetector->setFast(fast);
    if (m_callDetector->hasTimer())
        m_callDetector->setFastMode(fast);
}

std::set<QString> AppState::effectiveSnapshot()
{
    return micListeners().removingIgnored(m_callDetector->snapshot());
}

void AppState::raiseAlarm(const QString &title, const QString &body)
{
    m_recordingAlarm.raise(title, body);
}

// A save on the recording road never stops the road: a failure is reported as critical and the
// changes stay in the context for the next save.
void AppState::saveOnRecordingRoad(const QString &what)
{
    try {
        mainContext().save();
    } catch (const std::exception &error) {
        const QString message = u"❌ КРИТИЧНОЕ СОХРАНЕНИЕ НЕ УДАЛОСЬ ("_s + what + u"): "_s + errorText(error);
        Log::write(u"Sayloom", message);
        lifecycle(message);
        StoreHealth::shared().recordSaveFailure(error, what);
    }
}

// ---- Start --------------------------------------------------------------------------------------

void AppState::toggleRecording()
{
    if (m_status == RecordingStatus::idle)
        startRecording(false);
    else if (m_status == RecordingStatus::recording)
        stopRecording(false);
}

void AppState::startRecording(bool autoStart, bool continuesSplit, std::optional<bool> liveTranscript, bool followLiveWindow)
{
    // The live transcript joins when it lands; until then nothing listens to these two.
    Q_UNUSED(liveTranscript);
    Q_UNUSED(followLiveWindow);

    if (m_isTerminating) {
        lifecycle(u"СТАРТ записи отклонён — приложение завершается (auto="_s + flag(autoStart) + u')');
        if (m_status == RecordingStatus::stopping)
            setStatus(RecordingStatus::idle);
        return;
    }

    std::optional<std::set<QString>> consentOwners;
    if (m_callConsent && m_callConsent->kind == CallConsent::Kind::pending) {
        consentOwners = m_callConsent->owners;
        m_callConsent = CallConsent{CallConsent::Kind::answered, m_callConsent->owners};
    }
    setPendingCallPrompt(std::nullopt);

    const Date start = m_options.now();
    setStatus(RecordingStatus::recording);
    m_wasAutoStarted = autoStart;
    setRecordingStartedAt(start);
    m_lastLongRecordingReminderAt.reset();
    assign(m_micCaptureFailed, false, &AppState::micCaptureFailedChanged);
    assign(m_systemCaptureFailed, false, &AppState::systemCaptureFailedChanged);
    assign(m_micPermissionDenied, false, &AppState::micPermissionDeniedChanged);
    m_systemCaptureOutage = 0;

    const QString folderName = Meeting::newAudioFolderName();
    Meeting meeting(QUuid::createUuid(), MeetingTitles::defaultMeetingTitle(start), start, 0, u"recording"_s, folderName);

    const std::set<QString> owners = autoStart && !m_sessionOwners.empty() ? m_sessionOwners : m_lastKnownHolders;
    std::optional<CallApp> app;
    if (!owners.empty()) {
        const CallAppResolver resolve = m_options.resolveCallApp ? m_options.resolveCallApp : MicrophoneUsers::liveResolver();
        app = CallApps::resolveSingle(owners, resolve);
        if (app) {
            meeting.setSourceApp(app->name);
            if (app->bundleID)
                meeting.setSourceAppBundleID(*app->bundleID);
        }
    }

    mainContext().insert(meeting);
    saveOnRecordingRoad(u"старт записи: строка recording встречи "_s + uuidText(meeting.id()));

    m_recordingMeeting = meeting;
    setRecordingMeetingID(meeting.id());
    m_recordingFolderMeetings.insert(folderName, meeting.id());

    lifecycle(u"СТАРТ записи auto="_s + flag(autoStart) + u" встреча="_s + uuidText(meeting.id()) + u" папка="_s + folderName
              + u" держатели=["_s + joinedSorted(owners) + u"] приложение="_s + (app ? app->name : u"—"_s));

    setFastPolling(autoStart);

    SystemCaptureScope scope = captureScope(autoStart);
    startCapture(folderName, std::move(scope), meeting.id(), continuesSplit, consentOwners, autoStart);
}

SystemCaptureScope AppState::captureScope(bool autoStart)
{
    std::optional<std::set<QString>> targets;
    if (AppSettings::captureCallAppOnly() && autoStart && !m_sessionOwners.empty())
        targets = m_sessionOwners;
    std::set<QString> holders;
    if (autoStart && !m_sessionOwners.empty()) {
        holders = m_sessionOwners;
    } else {
        const std::set<QString> effective = micListeners().removingIgnored(m_lastKnownHolders);
        holders = effective.empty() ? m_lastKnownHolders : effective;
    }
    const CallAppResolver resolve = m_options.resolveCallApp ? m_options.resolveCallApp : MicrophoneUsers::liveResolver();
    return SystemCaptureScope(targets, holders, micListeners().ignoredKeys(), resolve);
}

QCoro::Task<> AppState::startCapture(QString folderName, SystemCaptureScope scope, QUuid meetingID, bool continuesSplit,
                                     std::optional<std::set<QString>> consentOwners, bool autoStart)
{
    QPointer<AppState> self(this);
    std::shared_ptr<RecordingControlling> recorder = m_recorder;
    bool cancelled = false;
    std::optional<QString> failure;
    try {
        co_await recorder->start(folderName, scope);
    } catch (const CancellationError &) {
        cancelled = true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    } catch (...) {
        failure = u"Неизвестная ошибка записи."_s;
    }
    if (!self)
        co_return;

    if (cancelled) {
        lifecycle(u"старт записи встреча="_s + uuidText(meetingID) + u" отменён остановкой"_s);
        co_return;
    }
    if (!failure) {
        QStringList protectedKeys(scope.protectedKeys().begin(), scope.protectedKeys().end());
        lifecycle(u"СТАРТ записи встреча="_s + uuidText(meetingID) + u" системная дорожка: "_s
                  + recorder->systemFilterSummary().value_or(u"—"_s) + u" защищены=["_s + protectedKeys.join(u' ') + u']');
        if (continuesSplit && m_status == RecordingStatus::recording && m_recordingMeetingID == meetingID)
            m_callDetector->forgetLastHolders();
        co_return;
    }

    discardFailedStart();
    setStatus(RecordingStatus::idle);
    m_wasAutoStarted = false;
    setRecordingStartedAt(std::nullopt);
    m_sessionOwners.clear();
    setFastPolling(false);
    if (continuesSplit)
        m_callDetector->forgetLastHolders();
    if (consentOwners && AppSettings::confirmAutoStart() && !effectiveSnapshot().empty()) {
        m_callConsent = CallConsent{CallConsent::Kind::pending, *consentOwners};
        setPendingCallPrompt(CallPrompt{*consentOwners});
    }
    kickPipeline();

    const QString title = u"Не удалось начать запись"_s;
    if (autoStart) {
        raiseAlarm(title, *failure);
        presentNotice(title, *failure);
    } else {
        presentError(*failure, title);
    }
}

void AppState::discardFailedStart()
{
    if (!m_recordingMeeting)
        return;
    const Meeting meeting = *m_recordingMeeting;
    m_recordingMeeting.reset();
    setRecordingMeetingID(std::nullopt);
    if (meeting.isLive())
        deleteMeetings({meeting}, mainContext(), false);
}

// ---- Stop and finalisation ----------------------------------------------------------------------

void AppState::stopRecording(bool callEnded)
{
    lifecycle(u"СТОП запроса записи встреча="_s + idOrDash(m_recordingMeetingID) + u" wasAuto="_s + flag(m_wasAutoStarted));
    setStatus(RecordingStatus::stopping);
    m_stopWindowWatch = StopWindowWatch{callEnded, false};
    const bool wasAuto = m_wasAutoStarted;
    m_wasAutoStarted = false;
    setRecordingStartedAt(std::nullopt);
    m_micIdleSince.reset();
    m_idleInputDevice.reset();
    m_sessionOwners.clear();
    setFastPolling(false);
    finishCapture(wasAuto);
}

QCoro::Task<> AppState::finishRecordingForQuit()
{
    QPointer<AppState> self(this);
    m_isTerminating = true;
    lifecycle(u"ВЫХОД во время записи: финализирую дорожки встреча="_s + idOrDash(m_recordingMeetingID) + u" статус="_s
              + statusName(m_status));
    if (m_status == RecordingStatus::recording)
        stopRecording(false);
    co_await waitForCaptureStop();
    if (!self)
        co_return;
    lifecycle(u"ВЫХОД: дорожки закрыты, статус="_s + statusName(m_status));
}

QCoro::Task<std::optional<RecordingArtifacts>> AppState::closeTracks()
{
    ++m_captureStopsRunning;
    std::shared_ptr<RecordingControlling> recorder = m_recorder;
    co_return co_await recorder->stop();
}

void AppState::captureStopEnded()
{
    --m_captureStopsRunning;
    Q_EMIT captureStopFinished();
}

QCoro::Task<> AppState::finishCapture(bool wasAuto)
{
    QPointer<AppState> self(this);
    const std::optional<RecordingArtifacts> artifacts = co_await closeTracks();
    if (!self)
        co_return;
    setStatus(RecordingStatus::idle);
    finalizeRecording(artifacts, wasAuto);
    kickPipeline();
    const StopWindowWatch watch = m_stopWindowWatch;
    m_stopWindowWatch = StopWindowWatch{};
    if (watch.callEnded && watch.micReturned) {
        lifecycle(u"микрофон вернулся во время остановки записи — перечитываю держателей"_s);
        m_callDetector->forgetLastHolders();
    }
    captureStopEnded();
}

QCoro::Task<> AppState::waitForCaptureStop()
{
    QPointer<AppState> self(this);
    while (self && m_captureStopsRunning > 0)
        co_await qCoro(this, &AppState::captureStopFinished);
}

void AppState::finalizeRecording(const std::optional<RecordingArtifacts> &artifacts, bool wasAuto)
{
    if (!m_recordingMeeting) {
        lifecycle(u"ФИНАЛИЗАЦИЯ пропущена — нет активной записи"_s);
        return;
    }
    Meeting meeting = *m_recordingMeeting;
    const QUuid id = meeting.id();
    lifecycle(u"ФИНАЛИЗАЦИЯ встреча="_s + uuidText(id) + u" wasAuto="_s + flag(wasAuto) + u" длительность="_s
              + (artifacts ? RecordingLifecycleLog::number("%.1f", artifacts->duration) : u"нет artifacts"_s));
    m_recordingMeeting.reset();
    setRecordingMeetingID(std::nullopt);

    // Deleted by the user while it was being recorded: not recreated.
    if (!meeting.isLive())
        return;
    if (!artifacts) {
        deleteMeetings({meeting}, mainContext(), false);
        return;
    }

    // The tracks' true start replaces the moment of the request; a default title follows it, so
    // that a minute boundary in between does not make the meeting look renamed.
    const Date requestedAt = meeting.startedAt();
    if (meeting.title() == MeetingTitles::defaultMeetingTitle(requestedAt))
        meeting.setTitle(MeetingTitles::defaultMeetingTitle(artifacts->startedAt));
    meeting.setStartedAt(artifacts->startedAt);
    meeting.setDuration(artifacts->duration);
    meeting.setSystemTrackGapSeconds(artifacts->systemOutageSeconds);
    m_systemCaptureOutage = 0;

    if (wasAuto && AppSettings::deleteJunkMeetings() && !meeting.hasUserContent()
        && meeting.duration() < AppSettings::minMeetingDuration()) {
        deleteMeetings({meeting}, mainContext(), false);
        return;
    }

    setProcessingState(MeetingPhase::processing, meeting, u"финализация записи"_s);

    const double base = artifacts->startedAt.secondsSince1970();
    for (Bookmark &bookmark : meeting.bookmarks())
        bookmark.setOffset(std::max(0.0, bookmark.createdAt().secondsSince1970() - base));
    for (Screenshot &screenshot : meeting.screenshots())
        screenshot.setOffset(std::max(0.0, screenshot.createdAt().secondsSince1970() - base));

    saveOnRecordingRoad(u"финализация записи встречи "_s + uuidText(id));

    lifecycle(u"ФИНАЛИЗАЦИЯ → в очередь расшифровки встреча="_s + uuidText(id));
    m_meetingPipeline->enqueue(MeetingPipeline::Job{meeting, artifacts->micURL, artifacts->systemURL});
    kickPipeline();
}

// ---- Holders: consent, stop window and split ----------------------------------------------------

void AppState::holdersChanged(const std::set<QString> &holders, Date at, std::optional<Date> inputChangedAt)
{
    if (m_status == RecordingStatus::stopping) {
        m_stopWindowWatch.micReturned = true;
        return;
    }
    if (m_status == RecordingStatus::idle) {
        if (!AppSettings::confirmAutoStart()) {
            m_sessionOwners = holders;
            m_micIdleSince.reset();
            m_idleInputDevice.reset();
            startRecording(true);
            return;
        }
        if (holders.empty())
            return;
        if (m_callConsent && m_callConsent->kind == CallConsent::Kind::answered && shareAKey(m_callConsent->owners, holders))
            return;
        m_callConsent = CallConsent{CallConsent::Kind::pending, holders};
        setPendingCallPrompt(CallPrompt{holders});
        m_micIdleSince.reset();
        m_idleInputDevice.reset();
        return;
    }

    // Recording: the split decision.
    const bool wasIdle = m_micIdleSince.has_value();
    const double pause = wasIdle ? std::max(0.0, at.secondsSince1970() - m_micIdleSince->secondsSince1970()) : 0.0;
    bool inputChanged = false;
    std::optional<InputDevice> currentInput;
    if (wasIdle) {
        currentInput = m_callDetector->defaultInput();
        const QString currentName = currentInput ? currentInput->name : QString();
        if (m_idleInputDevice && *m_idleInputDevice != currentName)
            inputChanged = true;
        else if (inputChangedAt && inputChangedAt->secondsSince1970() >= m_micIdleSince->secondsSince1970() - 3)
            inputChanged = true;
    }
    const double age = m_recordingStartedAt ? m_options.now().secondsSince1970() - m_recordingStartedAt->secondsSince1970()
                                            : std::numeric_limits<double>::infinity();
    if (wasIdle)
        ++m_idleGeneration;
    m_micIdleSince.reset();
    m_idleInputDevice.reset();

    const auto accumulate = [this, &holders] { m_sessionOwners.insert(holders.begin(), holders.end()); };
    if (!AppSettings::callSegmentation()) {
        accumulate();
        return;
    }
    if (!m_wasAutoStarted)
        return;
    const bool isVirtual = inputChanged && currentInput && currentInput->isVirtual;
    if (age < AppSettings::minSegment()) {
        accumulate();
        return;
    }

    const double splitGap = AppSettings::splitGap();
    const QString pauseText = RecordingLifecycleLog::number("%.2f", pause) + u" с"_s;
    std::optional<QString> splitPause;
    QString suffix;
    if (!wasIdle) {
        if (!holders.empty() && !shareAKey(holders, m_sessionOwners))
            splitPause = u"нет"_s;
    } else if (pause >= splitGap) {
        if (!inputChanged) {
            splitPause = pauseText;
        } else if (!isVirtual && !m_sessionOwners.empty() && !holders.empty() && !shareAKey(holders, m_sessionOwners)) {
            splitPause = pauseText;
            suffix = u" сменился вход, другое приложение"_s;
        } else {
            lifecycle(u"разделение пропущено: сменился вход (пауза микрофона="_s + pauseText + u") встреча="_s
                      + idOrDash(m_recordingMeetingID));
        }
    }
    if (!splitPause) {
        accumulate();
        return;
    }
    m_sessionOwners = holders;
    rollOver(u"пауза микрофона="_s + *splitPause + u" держатели="_s + quotedList(holders) + suffix);
}

void AppState::rollOver(const QString &detail)
{
    if (m_status != RecordingStatus::recording)
        return;
    lifecycle(u"ROLLOVER (авто-разделение) встреча="_s + idOrDash(m_recordingMeetingID) + u' ' + detail);
    setStatus(RecordingStatus::stopping);
    m_wasAutoStarted = false;
    setRecordingStartedAt(std::nullopt);
    m_micIdleSince.reset();
    m_idleInputDevice.reset();
    finishSplit(m_recordingMeetingID);
}

QCoro::Task<> AppState::finishSplit(std::optional<QUuid> previousMeetingID)
{
    Q_UNUSED(previousMeetingID);   // the live transcript of the previous meeting (when it lands)
    QPointer<AppState> self(this);
    const std::optional<RecordingArtifacts> artifacts = co_await closeTracks();
    if (!self)
        co_return;
    finalizeRecording(artifacts, true);
    startRecording(true, true, false, false);
    captureStopEnded();
}

void AppState::micWentIdle(Date at)
{
    if (m_status != RecordingStatus::recording || !m_wasAutoStarted)
        return;
    if (m_micIdleSince)
        return;
    m_micIdleSince = at;
    const std::optional<InputDevice> input = m_callDetector->defaultInput();
    m_idleInputDevice = input ? input->name : QString();
    const int generation = ++m_idleGeneration;
    runStopWindow(AppSettings::autoStopGrace(), generation);
}

QCoro::Task<> AppState::runStopWindow(double graceSeconds, int generation)
{
    QPointer<AppState> self(this);
    co_await delay(graceSeconds);
    if (!self)
        co_return;
    if (m_status != RecordingStatus::recording || !m_wasAutoStarted || m_idleGeneration != generation || !m_micIdleSince)
        co_return;
    if (!effectiveSnapshot().empty())
        co_return;
    m_micIdleSince.reset();
    m_idleInputDevice.reset();
    stopRecording(true);
}

void AppState::clearCallConsent()
{
    if (!m_callConsent && !m_pendingCallPrompt)
        return;
    m_callConsent.reset();
    setPendingCallPrompt(std::nullopt);
}

QCoro::Task<> AppState::expireCallPrompt(double delaySeconds, int generation)
{
    QPointer<AppState> self(this);
    co_await delay(delaySeconds);
    if (!self)
        co_return;
    if (m_consentGeneration == generation && effectiveSnapshot().empty())
        clearCallConsent();
}

void AppState::answerCallPrompt(bool record)
{
    if (!m_callConsent || m_callConsent->kind != CallConsent::Kind::pending)
        return;
    if (record && m_status == RecordingStatus::idle && !effectiveSnapshot().empty()) {
        m_sessionOwners = m_callConsent->owners;
        m_micIdleSince.reset();
        m_idleInputDevice.reset();
        startRecording(true);
        if (m_status == RecordingStatus::idle)
            m_recordingAlarm.playSound();
        return;
    }
    m_callConsent = CallConsent{CallConsent::Kind::answered, m_callConsent->owners};
    setPendingCallPrompt(std::nullopt);
}

} // namespace sayloom
