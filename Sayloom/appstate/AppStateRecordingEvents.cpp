// The application state's handlers of recording events that the start-up wiring installs: the
// recorder's callbacks, the launch recovery, the 30 s tick, the sleep handler and the holder
// reports of the call detector.

#include "AppState.h"

#include "appstate/LifecycleText.h"

#include "appstate/LaunchCleanup.h"
#include "appstate/PipelineState.h"
#include "audio/AudioFileReader.h"
#include "capture/MeetingTrackFiles.h"
#include "capture/MicListenerRegistry.h"
#include "capture/RecordingLifecycleLog.h"
#include "entry/InstanceLock.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/UuidText.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "storage/PersistenceController.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace sayloom {

using LifecycleText::flag;
using LifecycleText::idOrDash;

namespace {

void lifecycle(const QString &line)
{
    RecordingLifecycleLog::log(line);
}

bool readSetting(const QString &key, bool absent)
{
    const QVariant value = AppSettings::store().object(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : absent;
}

// The decoded length of a track; 0 when it cannot be read.
double trackSeconds(const QString &path)
{
    try {
        return AudioFileReader::decodedDuration(path);
    } catch (const std::exception &) {
        return 0;
    }
}

} // namespace

// ---- Recorder reports ---------------------------------------------------------------------------

namespace {

// Runs `work` on the state in a new task of the main thread, or not at all once the state is gone.
void onMainThread(const QPointer<AppState> &state, std::function<void(AppState &)> work)
{
    QMetaObject::invokeMethod(
        state.data(),
        [state, work = std::move(work)] {
            if (state)
                work(*state);
        },
        Qt::QueuedConnection);
}

} // namespace

void AppState::installRecorderCallbacks()
{
    if (!m_recorder)
        return;
    QPointer<AppState> self(this);
    const auto onMain = [self](void (AppState::*handler)()) {
        return [self, handler] { onMainThread(self, [handler](AppState &state) { (state.*handler)(); }); };
    };
    m_recorder->onMicCaptureFailed = onMain(&AppState::micCaptureDidFail);
    m_recorder->onMicCaptureRecovered = onMain(&AppState::micCaptureDidRecover);
    // Delivered on the main thread already; handled there at once.
    m_recorder->onDiskWriteFailed = [self](const QString &folderName, const QString &message) {
        if (self && QThread::currentThread() == self->thread())
            self->diskWriteDidFail(folderName, message);
        else
            onMainThread(self, [folderName, message](AppState &state) { state.diskWriteDidFail(folderName, message); });
    };
    m_recorder->onSystemCaptureFailed = onMain(&AppState::systemCaptureDidFail);
    m_recorder->onSystemCaptureRecovered = [self](double pause) {
        onMainThread(self, [pause](AppState &state) { state.systemCaptureDidRecover(pause); });
    };
    // The speaker-cue recorder takes the system track's start when it lands.
    m_recorder->onSystemTrackStarted = [](double) {};
    m_recorder->onMicPermissionDenied = onMain(&AppState::micPermissionWasDenied);
}

bool AppState::raiseCaptureWarning(bool &flag, void (AppState::*changed)())
{
    // Once per recording until a recovery clears it; a report after the recording ended is late.
    if (m_status != RecordingStatus::recording || flag)
        return false;
    assign(flag, true, changed);
    m_recordingAlarm.playSound();
    return true;
}

void AppState::micCaptureDidFail()
{
    raiseCaptureWarning(m_micCaptureFailed, &AppState::micCaptureFailedChanged);
}

void AppState::micCaptureDidRecover()
{
    if (m_status == RecordingStatus::recording || m_status == RecordingStatus::stopping)
        assign(m_micCaptureFailed, false, &AppState::micCaptureFailedChanged);
}

void AppState::micPermissionWasDenied()
{
    raiseCaptureWarning(m_micPermissionDenied, &AppState::micPermissionDeniedChanged);
}

void AppState::systemCaptureDidFail()
{
    if (raiseCaptureWarning(m_systemCaptureFailed, &AppState::systemCaptureFailedChanged))
        lifecycle(u"ОБРЫВ системной дорожки встреча="_s + idOrDash(m_recordingMeetingID));
}

void AppState::systemCaptureDidRecover(double pauseSeconds)
{
    if (m_status != RecordingStatus::recording && m_status != RecordingStatus::stopping)
        return;
    m_systemCaptureOutage += std::max(0.0, pauseSeconds);
    lifecycle(u"ВОССТАНОВЛЕНА системная дорожка встреча="_s + idOrDash(m_recordingMeetingID) + u" пауза="_s
              + RecordingLifecycleLog::number("%.1f", pauseSeconds) + u"с всего="_s
              + RecordingLifecycleLog::number("%.1f", m_systemCaptureOutage) + u'с');
    // Short outages clear the warning; from 10 s on it stays for the rest of the recording.
    if (m_systemCaptureOutage < 10)
        assign(m_systemCaptureFailed, false, &AppState::systemCaptureFailedChanged);
}

void AppState::diskWriteDidFail(const QString &folderName, const QString &message)
{
    const auto found = m_recordingFolderMeetings.constFind(folderName);
    if (found == m_recordingFolderMeetings.cend())
        return;
    const QUuid meetingID = *found;
    const bool isMic = message.startsWith(u"микрофон"_s);
    const QString key = uuidText(meetingID) + u'|' + (isMic ? u"true"_s : u"false"_s);
    if (m_diskWriteFailedTracks.contains(key))
        return;
    m_diskWriteFailedTracks.insert(key);
    m_diskWriteFailedMeetingIDs.insert(meetingID);
    lifecycle(u"ЗАПИСЬ НА ДИСК НЕ ИДЁТ встреча="_s + uuidText(meetingID) + u" — "_s + message);
    const QString title = isMic ? u"Ваш голос перестал сохраняться"_s : u"Звук собеседников перестал сохраняться"_s;
    raiseAlarm(title, message
                          + u". Записанное до этого сохранено. Остановите запись, проверьте место на диске и папку "
                            "записей («Настройки → Хранилище») и начните заново."_s);
}

// ---- Launch recovery ----------------------------------------------------------------------------

int AppState::countOtherRunningCopies() const
{
    if (m_options.otherRunningCopies)
        return m_options.otherRunningCopies();
    return int(otherRunningCopies().size());
}

void AppState::recoverInterruptedRecordings(bool atLaunch)
{
    ModelContext &context = mainContext();
    LaunchCleanup::clearFalseInterruptedMarks(context);
    const QString recordingsRoot = AppSettings::StorageLocation::current().recordingsRoot;
    const int otherCopies = countOtherRunningCopies();
    // Leftover import folders are swept once, at launch, and only when no other copy runs: an
    // import running in another copy stages its file in such a folder.
    if (atLaunch && otherCopies == 0)
        LaunchCleanup::removeAbandonedImportFolders(recordingsRoot);

    QList<Meeting> rows;
    for (const QString &state : {u"recording"_s, u"processing"_s}) {
        try {
            FetchDescriptor<Meeting> descriptor;
            descriptor.predicate = Predicate::equal(u"processingState"_s, state);
            rows += context.fetch(descriptor);
        } catch (const std::exception &error) {
            Log::write(u"Sayloom][recovery", QString(u"прерванные записи не прочитаны: "_s + QString::fromUtf8(error.what())));
        }
    }
    if (rows.isEmpty())
        return;

    if (!m_options.container)
        PersistenceController::shared().snapshotNow();

    const MeetingPipeline::State &pipeline = m_meetingPipeline->state();
    const double now = m_options.now().secondsSince1970();
    int requeued = 0, recoverable = 0, interrupted = 0, completed = 0, skipped = 0;
    for (Meeting &meeting : rows) {
        const QUuid id = meeting.id();
        if (m_recordingMeetingID == id)
            continue;
        if (std::find(pipeline.transcribing.cbegin(), pipeline.transcribing.cend(), id) != pipeline.transcribing.cend()
            || queuedJobsContain(id, pipeline.queue))
            continue;

        const QList<Utterance> lines = meeting.utterances();
        if (std::any_of(lines.cbegin(), lines.cend(), [](const Utterance &line) { return line.isLive() && !line.isDeleted(); })) {
            setProcessingState(MeetingPhase::done, meeting, u"recovery: транскрипт уже есть"_s);
            meeting.setRecordingInterrupted(false);
            ++completed;
            continue;
        }

        if (otherCopies > 0) {
            bool fresh = false;
            if (meeting.audioFolder()) {
                std::optional<double> newest;
                for (const QString &name : {MeetingTrackFiles::systemFileName, MeetingTrackFiles::micFileName,
                                            MeetingTrackFiles::micFallbackFileName}) {
                    const std::optional<QString> path = MeetingTrackFiles::trackURL(recordingsRoot, meeting.audioFolder(), name);
                    if (!path)
                        continue;
                    const QDateTime modified = QFileInfo(*path).lastModified();
                    if (!modified.isValid())
                        continue;
                    const double seconds = modified.toMSecsSinceEpoch() / 1000.0;
                    newest = newest ? std::max(*newest, seconds) : seconds;
                }
                fresh = newest && std::abs(now - *newest) < 30;
            }
            if (fresh || std::abs(now - meeting.startedAt().secondsSince1970()) < 30) {
                lifecycle(u"RECOVERY пропустил встречу "_s + uuidText(id) + u" — её пишет другая копия приложения (дорожка свежая: "_s
                          + (fresh ? u"true"_s : u"false"_s) + u')');
                ++skipped;
                continue;
            }
        }

        std::optional<QString> micURL = MeetingTrackFiles::trackURL(recordingsRoot, meeting.audioFolder(), MeetingTrackFiles::micFileName);
        if (!micURL)
            micURL = MeetingTrackFiles::trackURL(recordingsRoot, meeting.audioFolder(), MeetingTrackFiles::micFallbackFileName);
        const std::optional<QString> systemURL =
            MeetingTrackFiles::trackURL(recordingsRoot, meeting.audioFolder(), MeetingTrackFiles::systemFileName);
        double duration = 0;
        for (const std::optional<QString> &track : {micURL, systemURL})
            if (track)
                duration = std::max(duration, trackSeconds(*track));

        if (duration > 0) {
            meeting.setDuration(duration);
            setProcessingState(MeetingPhase::processing, meeting, u"recovery: в очередь расшифровки"_s);
            meeting.setRecordingInterrupted(false);
            meeting.setRecordingRecoverable(false);
            m_meetingPipeline->enqueue(MeetingPipeline::Job{meeting, micURL, systemURL});
            ++requeued;
        } else if (MeetingTrackFiles::largestTrackFileSize(recordingsRoot, meeting.audioFolder()) < 262'144) {
            meeting.setRecordingInterrupted(true);
            meeting.setRecordingRecoverable(false);
            setProcessingState(MeetingPhase::recorded, meeting, u"recovery: аудио нет"_s);
            ++interrupted;
        } else {
            meeting.setRecordingInterrupted(true);
            meeting.setRecordingRecoverable(true);
            setProcessingState(MeetingPhase::recorded, meeting, u"recovery: аудио не декодируется, восстановимо"_s);
            ++recoverable;
        }
    }

    const QString what = u"recovery прерванных записей (в очередь %1, восстановимо %2, прервано %3, достроено %4, пишутся %5)"_s
                             .arg(requeued).arg(recoverable).arg(interrupted).arg(completed).arg(skipped);
    if (context.hasChanges()) {
        try {
            context.save();
        } catch (const std::exception &error) {
            const auto *known = dynamic_cast<const Error *>(&error);
            const QString message = u"❌ КРИТИЧНОЕ СОХРАНЕНИЕ НЕ УДАЛОСЬ ("_s + what + u"): "_s
                                    + (known ? known->message() : QString::fromUtf8(error.what()));
            std::printf("%s\n", message.toUtf8().constData());
            Log::write(u"Sayloom", message);
            lifecycle(message);
            StoreHealth::shared().recordSaveFailure(error, what);
        }
    }
    if (requeued > 0)
        kickPipeline();
    Log::write(u"Sayloom][recovery", u"прерванных записей: в очередь %1, восстановимо %2, помечено прерванными %3, достроено %4, "
                                     "пишутся другой копией %5"_s
                                         .arg(requeued).arg(recoverable).arg(interrupted).arg(completed).arg(skipped));
    if (requeued + recoverable + interrupted + completed + skipped > 0)
        lifecycle(u"RECOVERY при запуске: в очередь=%1 восстановимо=%2 прервано=%3 достроено=%4 пишутся=%5"_s
                      .arg(requeued).arg(recoverable).arg(interrupted).arg(completed).arg(skipped));
    if (skipped > 0 && !m_recoveryRetryScheduled) {
        m_recoveryRetryScheduled = true;
        retryRecovery();
    }
}

QCoro::Task<> AppState::retryRecovery()
{
    QPointer<AppState> self(this);
    co_await delay(90);
    if (!self)
        co_return;
    m_recoveryRetryScheduled = false;
    lifecycle(u"RECOVERY повтор для пропущенных строк"_s);
    // The retry repeats the pass over the rows, not the launch's sweep of import leftovers.
    recoverInterruptedRecordings(false);
}

// ---- Limits and sleep ---------------------------------------------------------------------------

void AppState::limitsTick()
{
    checkRecordingLimits();
}

void AppState::checkRecordingLimits()
{
    if (m_status != RecordingStatus::recording || !m_recordingStartedAt) {
        m_lastLongRecordingReminderAt.reset();
        return;
    }
    const Date now = m_options.now();
    const double elapsed = now.secondsSince1970() - m_recordingStartedAt->secondsSince1970();
    const double limit = AppSettings::maxRecordingDuration();
    if (AppSettings::capLongRecordings() && limit > 0 && elapsed >= limit) {
        lifecycle(u"АВТО-СТОП по лимиту длительности встреча="_s + idOrDash(m_recordingMeetingID) + u" прошло="_s
                  + QString::number(qint64(elapsed)) + u'с');
        raiseAlarm(u"Запись остановлена автоматически"_s,
                   u"Запись шла "_s + RecordingLifecycleLog::number("%.1f", elapsed / 3600) + u" ч и была остановлена по лимиту длительности."_s);
        stopRecording(false);
        return;
    }
    const double period = AppSettings::longReminderInterval();
    const bool due = !m_lastLongRecordingReminderAt
                     || now.secondsSince1970() - m_lastLongRecordingReminderAt->secondsSince1970() >= period;
    if (AppSettings::longReminder() && period > 0 && elapsed >= period && due) {
        m_lastLongRecordingReminderAt = now;
        raiseAlarm(u"Запись всё ещё идёт"_s, u"Запись длится уже "_s + RecordingLifecycleLog::number("%.1f", elapsed / 3600)
                                                 + u" ч. Если это по ошибке — остановите её."_s);
    }
}

QCoro::Task<> AppState::stopForSystemSleep()
{
    if (!AppSettings::finalizeOnSleep() || m_status != RecordingStatus::recording)
        co_return;
    lifecycle(u"АВТО-СТОП: система засыпает встреча="_s + idOrDash(m_recordingMeetingID));
    raiseAlarm(u"Запись остановлена"_s, u"Компьютер уходит в сон — активная запись завершена."_s);
    stopRecording(false);
    // The sleep waits until both tracks are closed.
    co_await waitForCaptureStop();
}

// ---- Holder reports -----------------------------------------------------------------------------

void AppState::handleMicHolders(const std::set<QString> &holders, Date at, std::optional<Date> inputChangedAt)
{
    MicListenerRegistry &registry = micListeners();
    registry.noteHolders(holders);
    const std::set<QString> effective = registry.removingIgnored(holders);
    m_lastKnownHolders = holders;
    m_lastEffectiveHolders = effective;
    const bool waitingForFirstRun = readSetting(u"sayloom.defaults.freshInstall"_s, false)
                                    && !readSetting(AppSettings::onboardingAskedNameKey, false);
    if (!AppSettings::autoStart() || waitingForFirstRun) {
        clearCallConsent();
        return;
    }
    if (!effective.empty()) {
        ++m_consentGeneration;
        holdersChanged(effective, at, inputChangedAt);
        return;
    }
    holdersGone(at);
}

void AppState::holdersGone(Date at)
{
    if (m_callConsent) {
        const int generation = ++m_consentGeneration;
        expireCallPrompt(AppSettings::autoStopGrace(), generation);
    }
    micWentIdle(at);
}

void AppState::recheckMicHolders()
{
    const std::set<QString> holders = m_callDetector->snapshot();
    m_lastKnownHolders = holders;
    const std::set<QString> effective = micListeners().removingIgnored(holders);
    const std::set<QString> previous = m_lastEffectiveHolders;
    if (!AppSettings::autoStart()) {
        m_lastEffectiveHolders = effective;
        return;
    }
    enum class Change { none, gone, recording, appeared };
    Change change;
    if (effective == previous)
        change = Change::none;
    else if (effective.empty())
        change = Change::gone;
    else if (m_status == RecordingStatus::recording)
        change = Change::recording;
    else if (m_status == RecordingStatus::stopping || !previous.empty())
        change = Change::none;
    else
        change = Change::appeared;

    if (change == Change::none) {
        if (m_status == RecordingStatus::stopping && previous.empty() && !effective.empty())
            m_stopWindowWatch.micReturned = true;
        m_lastEffectiveHolders = effective;
        return;
    }
    m_lastEffectiveHolders = effective;
    m_callDetector->forgetLastHolders();
    const Date now = m_options.now();
    switch (change) {
    case Change::recording:
        if (m_micIdleSince) {
            ++m_idleGeneration;
            m_micIdleSince.reset();
            m_idleInputDevice.reset();
        }
        if (m_wasAutoStarted)
            m_sessionOwners.insert(effective.begin(), effective.end());
        ++m_consentGeneration;
        break;
    case Change::appeared:
        ++m_consentGeneration;
        holdersChanged(effective, now, std::nullopt);
        break;
    case Change::gone:
        holdersGone(now);
        break;
    case Change::none:
        break;
    }
}

} // namespace sayloom
