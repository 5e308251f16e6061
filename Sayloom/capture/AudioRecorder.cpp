#include "capture/AudioRecorder.h"

#include "capture/CaptureThreading.h"
#include "capture/MicrophoneCapturer.h"
#include "capture/SystemAudioCapturer.h"
#include "foundation/Log.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFuture>
#include <QMetaObject>
#include <QPromise>

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace sayloom {

namespace {

void console(const QString &message) { Log::write(u"AudioRecorder", message); }

// Runs blocking work on a thread of its own; the future carries its result or its exception.
template <class T, class F>
QFuture<T> onThread(F work)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    std::thread([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    }).detach();
    return future;
}

// Calls the owner's callback on the main thread and waits for it to return.
void callOnMainAndWait(const std::function<void()> &callback)
{
    if (!callback)
        return;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        callback();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QMetaObject::invokeMethod(application, [&] {
        callback();
        std::lock_guard guard(mutex);
        finished = true;
        done.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

} // namespace

QString AudioRecorder::defaultRecordingsRoot() { return AppSettings::StorageLocation::current().recordingsRoot; }

AudioRecorder::AudioRecorder() : AudioRecorder(Environment()) {}

AudioRecorder::AudioRecorder(Environment environment) : m_environment(std::move(environment)) {}

AudioRecorder::~AudioRecorder()
{
    std::shared_ptr<MicrophoneCapturer> mic;
    std::shared_ptr<SystemAudioCapturer> system;
    {
        std::lock_guard guard(m_stateLock);
        mic = std::move(m_mic);
        system = std::move(m_system);
    }
    if (mic)
        mic->stop();
    if (system)
        system->stop();
}

QString AudioRecorder::recordingsRoot() const
{
    return m_environment.recordingsRoot ? m_environment.recordingsRoot() : QString();
}

QCoro::Task<> AudioRecorder::start(QString folderName, SystemCaptureScope scope)
{
    auto work = [this, folderName, scope] { startBlocking(folderName, scope); };
    QFuture<void> future = onThread<void>(std::move(work));
    co_await future;
}

QCoro::Task<std::optional<RecordingArtifacts>> AudioRecorder::stop()
{
    auto work = [this] { return stopBlocking(); };
    QFuture<std::optional<RecordingArtifacts>> future = onThread<std::optional<RecordingArtifacts>>(std::move(work));
    std::optional<RecordingArtifacts> artifacts = co_await future;
    co_return artifacts;
}

void AudioRecorder::startBlocking(const QString &folderName, const SystemCaptureScope &scope)
{
    const int64_t token = m_startLedger->begin();
    const CaptureSettings settings = m_environment.settings ? m_environment.settings() : CaptureSettings();
    std::shared_ptr<SystemAudioCapturer> system;
    try {
        const QString folder = RecordingFolder::folderPath(recordingsRoot(), folderName);
        RecordingFolder::ensureWritable(folder);
        const QString micFile = QDir(folder).filePath(QStringLiteral("mic.m4a"));
        const QString systemFile = QDir(folder).filePath(QStringLiteral("system.m4a"));

        SystemAudioCapturer::Environment systemEnvironment;
        systemEnvironment.clock = m_environment.clock;
        systemEnvironment.settings = settings;
        systemEnvironment.resolveCallApp = m_environment.resolveCallApp;
        system = SystemAudioCapturer::create(systemFile, scope, systemEnvironment);

        // Forwarders ask the ledger first, so an overtaken start's capture reaches nobody.
        std::weak_ptr<CaptureStartLedger> ledger = m_startLedger;
        auto accepted = [ledger, token] {
            auto alive = ledger.lock();
            return alive && alive->accepts(token);
        };
        if (auto owner = onSystemCaptureFailed)
            system->onCaptureFailed = [accepted, owner] { if (accepted()) owner(); };
        if (auto owner = onSystemCaptureRecovered)
            system->onCaptureRecovered = [accepted, owner](double seconds) { if (accepted()) owner(seconds); };
        {
            auto owner = onDiskWriteFailed;
            system->onWriteFailed = [accepted, owner, folderName](const QString &message) {
                if (owner && accepted())
                    owner(folderName, message);
            };
        }
        if (auto owner = onSystemTrackStarted)
            system->onSessionStarted = [accepted, owner](double host) { if (accepted()) owner(host); };
        system->liveSink = liveSink;

        // The microphone's connection is made before the system capture is armed, so that the
        // microphone starts right after it and the recording begins close to both tracks' start.
        std::shared_ptr<MicrophoneCapturer> mic;
        MicrophoneCapturer::Environment micEnvironment;
        micEnvironment.clock = m_environment.clock;
        micEnvironment.source = settings.microphoneSource;
        std::shared_ptr<MicrophoneCapturer> prepared = MicrophoneCapturer::create(micFile, micEnvironment);
        std::exception_ptr prepareError;
        try {
            prepared->prepare();
        } catch (...) {
            prepareError = std::current_exception();
        }

        system->start();
        if (!m_startLedger->isInFlight(token)) {
            system->stop();
            throw RecordingCancelledError();
        }

        const bool access = m_environment.microphoneAccess ? m_environment.microphoneAccess() : true;
        if (!m_startLedger->isInFlight(token)) {
            system->stop();
            throw RecordingCancelledError();
        }

        if (!access) {
            console(QStringLiteral("microphone permission denied"));
            callOnMainAndWait(onMicPermissionDenied);
        } else {
            mic = prepared;
            if (auto owner = onMicCaptureFailed)
                mic->onCaptureFailed = [accepted, owner] { if (accepted()) owner(); };
            if (auto owner = onMicCaptureRecovered)
                mic->onCaptureRecovered = [accepted, owner] { if (accepted()) owner(); };
            {
                auto owner = onDiskWriteFailed;
                mic->onWriteFailed = [accepted, owner, folderName](const QString &message) {
                    if (owner && accepted())
                        owner(folderName, message);
                };
            }
            mic->liveSink = liveSink;
            try {
                if (prepareError)
                    std::rethrow_exception(prepareError);
                mic->start(system->trackStartHost());
            } catch (const std::exception &error) {
                console(QStringLiteral("mic start failed: ") + QString::fromUtf8(error.what()));
                mic->stop();
                mic.reset();
                postToMain(onMicCaptureFailed);
            }
        }

        bool claimed = false;
        {
            std::lock_guard ledgerLock(m_startLedger->mutex());
            claimed = m_startLedger->claimLocked(token);
            if (claimed) {
                std::lock_guard guard(m_stateLock);
                m_system = system;
                m_systemURL = systemFile;
                m_mic = mic;
                m_micURL = mic ? std::optional<QString>(micFile) : std::nullopt;
                m_folderName = folderName;
                m_directory = folder;
                // The recording begins where both tracks begin: the moment the system capture
                // was armed, which the microphone track is aligned to.
                const double hostNow = m_environment.clock->hostSeconds();
                const double trackStart = system->trackStartHost().value_or(hostNow);
                m_startedAtHost = std::min(trackStart, hostNow);
                m_startedAt = m_environment.clock->now().addingSeconds(m_startedAtHost - hostNow);
                if (settings.keepDisplayAwake)
                    m_displayBlocker->acquire();
            }
        }
        if (!claimed) {
            if (mic)
                mic->stop();
            system->stop();
            throw RecordingCancelledError();
        }
    } catch (const RecordingCancelledError &) {
        throw;
    } catch (...) {
        if (m_startLedger->isInFlight(token)) {
            m_startLedger->clearIfInFlight(token);
            throw;
        }
        if (system)
            system->stop();
        throw RecordingCancelledError();
    }
}

std::optional<RecordingArtifacts> AudioRecorder::stopBlocking()
{
    m_startLedger->abandon();
    m_displayBlocker->release();
    // The recording ends now; both tracks are closed at this moment of the host clock.
    const double endHost = m_environment.clock->hostSeconds();
    std::shared_ptr<MicrophoneCapturer> mic;
    std::shared_ptr<SystemAudioCapturer> system;
    RecordingArtifacts artifacts;
    {
        std::lock_guard guard(m_stateLock);
        if (!m_folderName || !m_startedAt)
            return std::nullopt;
        mic = m_mic;
        system = m_system;
        artifacts.folderName = *m_folderName;
        artifacts.micURL = m_micURL;
        artifacts.systemURL = m_systemURL;
        artifacts.startedAt = *m_startedAt;
        artifacts.duration = endHost - m_startedAtHost;
    }
    if (mic)
        mic->setEndMoment(endHost);
    if (system)
        system->setEndMoment(endHost);
    if (mic)
        mic->stop(endHost);
    double outage = 0;
    if (system) {
        system->stop(endHost);
        outage = system->outageSeconds();
        if (const std::optional<Date> open = system->outageStartedAt())
            outage += m_environment.clock->now().secondsSince(*open);
    }
    artifacts.systemOutageSeconds = outage;
    {
        std::lock_guard guard(m_stateLock);
        m_mic.reset();
        m_system.reset();
        m_directory.reset();
        m_micURL.reset();
        m_systemURL.reset();
        m_folderName.reset();
        m_startedAt.reset();
    }
    return artifacts;
}

std::optional<QString> AudioRecorder::systemFilterSummary() const
{
    std::lock_guard guard(m_stateLock);
    if (!m_system)
        return std::nullopt;
    return m_system->lastFilterSummary();
}

bool AudioRecorder::isRecording() const
{
    std::lock_guard guard(m_stateLock);
    return m_folderName && m_startedAt;
}

std::shared_ptr<SystemAudioCapturer> AudioRecorder::systemCapturer() const
{
    std::lock_guard guard(m_stateLock);
    return m_system;
}

std::shared_ptr<MicrophoneCapturer> AudioRecorder::microphoneCapturer() const
{
    std::lock_guard guard(m_stateLock);
    return m_mic;
}

} // namespace sayloom
