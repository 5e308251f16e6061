#include "capture/SystemAudioCapturer.h"

#include "audio/AacEncoderSettings.h"
#include "audio/AudioTrackWriter.h"
#include "capture/AudioOutputRouteMonitor.h"
#include "capture/CaptureThreading.h"
#include "capture/MixedMonitorStream.h"
#include "capture/PulseClient.h"
#include "capture/PulseRecordStream.h"
#include "capture/RecordingControlling.h"
#include "capture/RecordingLifecycleLog.h"
#include "capture/SerialQueue.h"
#include "foundation/Log.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <unistd.h>

namespace sayloom {

namespace {

constexpr double kFirstGapThreshold = 0.001;
constexpr double kLaterGapThreshold = 0.5;
constexpr double kBackwardGapThreshold = -0.5;
constexpr double kWallClockSlack = 4;
constexpr double kFillDeadline = 30;
constexpr double kSoundPeak = 0.001;
constexpr double kLevelCheckInterval = 0.2;
constexpr double kWatchPeriod = 5;
constexpr double kRouteChangeWait = 5;
constexpr double kRouteChangeGrace = 1;

void console(const QString &message) { Log::write(u"SystemAudioCapturer", message); }

double rearmDelay(int attempt)
{
    static const double table[] = {2, 4, 8, 15};
    return attempt >= 1 && attempt <= 4 ? table[attempt - 1] : 30;
}

QString format1(double value) { return RecordingLifecycleLog::number("%.1f", double(value)); }
QString format0(double value) { return RecordingLifecycleLog::number("%.0f", double(value)); }

} // namespace

std::shared_ptr<SystemAudioCapturer> SystemAudioCapturer::create(QString outputURL, SystemCaptureScope scope, Environment environment)
{
    return std::shared_ptr<SystemAudioCapturer>(new SystemAudioCapturer(std::move(outputURL), std::move(scope), std::move(environment)));
}

SystemAudioCapturer::SystemAudioCapturer(QString outputURL, SystemCaptureScope scope, Environment environment)
    : m_outputURL(std::move(outputURL)), m_scope(std::move(scope)), m_environment(std::move(environment)),
      m_sampleQueue(std::make_unique<SerialQueue>(QStringLiteral("sayloom.system.samples"))),
      m_outputRoute(std::make_unique<AudioOutputRouteMonitor>())
{
    const Date now = m_environment.clock->now();
    m_lastSoundAt = now;
    m_streamArmedAt = now;
    m_lastBufferAt = now;
}

SystemAudioCapturer::~SystemAudioCapturer()
{
    StreamPointer stream;
    std::vector<std::shared_ptr<std::stop_source>> tasks;
    {
        std::lock_guard guard(m_stateLock);
        m_stopping = true;
        stream = std::move(m_stream);
        if (m_rearmTask)
            tasks.push_back(m_rearmTask);
        if (m_silenceWatchTask)
            tasks.push_back(m_silenceWatchTask);
    }
    for (auto &task : tasks)
        task->request_stop();
    if (stream)
        stream->stop();
    m_outputRoute.reset();
    SerialQueue::dispose(m_sampleQueue);
}

std::shared_ptr<PulseClient> SystemAudioCapturer::connection()
{
    std::lock_guard guard(m_clientLock);
    if (!m_client || !m_client->isReady()) {
        try {
            m_client = std::make_shared<PulseClient>(QStringLiteral("Sayloom system audio"));
        } catch (const SoundServerError &) {
            throw RecordingError(RecordingError::Case::soundServerUnavailable);
        }
    }
    return m_client;
}

SystemAudioCapturer::StreamPointer SystemAudioCapturer::makeStream()
{
    std::shared_ptr<PulseClient> client = connection();
    PulseClient::ServerInfo server;
    std::optional<PulseClient::DeviceInfo> sink;
    std::vector<PulseClient::StreamInfo> inputs;
    try {
        server = client->serverInfo();
        if (!server.defaultSinkName.isEmpty())
            sink = client->sinkNamed(server.defaultSinkName);
        inputs = client->sinkInputs();
    } catch (const SoundServerError &) {
        throw RecordingError(RecordingError::Case::soundServerUnavailable);
    }
    if (!sink || sink->monitorSourceName.isEmpty())
        throw RecordingError(RecordingError::Case::noOutputDevice);

    // The applications that play on the default output, one entry per process.
    std::vector<SystemCaptureApp> apps;
    std::map<std::pair<QString, qint64>, size_t> byProcess;
    const qint64 ownProcess = qint64(::getpid());
    std::vector<uint32_t> ownStreams;
    for (const PulseClient::StreamInfo &input : inputs) {
        if (input.device != sink->index)
            continue;
        if (input.processId == ownProcess) {
            ownStreams.push_back(input.index);
            continue;
        }
        const auto key = std::make_pair(input.binary, input.processId);
        auto found = byProcess.find(key);
        if (found == byProcess.end()) {
            SystemCaptureApp app;
            app.bundleID = input.binary;
            app.pid = int(input.processId);
            if (!m_scope.excludedKeys().empty() && m_environment.resolveCallApp) {
                if (auto callApp = m_environment.resolveCallApp(QStringLiteral("pid:") + QString::number(input.processId)))
                    app.outerBundleID = callApp->bundleID;
            }
            found = byProcess.emplace(key, apps.size()).first;
            apps.push_back(app);
        }
        apps[found->second].streams.push_back(input.index);
    }

    const SystemCaptureScope::Plan plan = m_scope.plan(apps);
    QString summary = SystemCaptureScope::describe(plan);

    // Which playback streams to record: the default output's monitor, unless the plan narrows it
    // or this process plays too; then the chosen applications' own streams, mixed when several.
    std::vector<uint32_t> chosen;
    bool narrowed = false;
    if (const auto *only = std::get_if<SystemCaptureScope::OnlyCallApps>(&plan)) {
        narrowed = true;
        for (const auto &app : only->apps)
            chosen.insert(chosen.end(), app.streams.begin(), app.streams.end());
    } else if (const auto *whole = std::get_if<SystemCaptureScope::WholeDisplay>(&plan);
               !whole->leftOut.empty() || !ownStreams.empty()) {
        // Leaving out applications, our own sounds included, means taking the others one by one.
        narrowed = true;
        for (const auto &app : apps) {
            const bool leftOut = std::any_of(whole->leftOut.begin(), whole->leftOut.end(),
                                             [&](const SystemCaptureApp &other) { return other.pid == app.pid && other.bundleID == app.bundleID; });
            if (!leftOut)
                chosen.insert(chosen.end(), app.streams.begin(), app.streams.end());
        }
    }
    StreamPointer stream;
    if (narrowed && chosen.size() == 1) {
        stream = std::make_shared<PulseRecordStream>(client, QString(), kSampleRate, kChannels, QStringLiteral("Sayloom: системный звук"),
                                                     m_environment.clock, chosen.front());
    } else if (narrowed && !chosen.empty()) {
        stream = std::make_shared<MixedMonitorStream>(client, chosen, m_environment.clock);
    } else {
        // The whole output; also when the chosen applications play nothing yet.
        stream = std::make_shared<PulseRecordStream>(client, sink->monitorSourceName, kSampleRate, kChannels,
                                                     QStringLiteral("Sayloom: системный звук"), m_environment.clock);
        if (narrowed)
            summary += QStringLiteral("; приложения пока молчат — пишется весь вывод");
    }
    std::weak_ptr<SystemAudioCapturer> weak = weak_from_this();
    const uint64_t serial = stream->serial();
    RecordSource::Callbacks callbacks;
    callbacks.onSamples = [weak, serial](const float *data, size_t frames, double hostStart) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_lastArrival = CaptureClock::monotonicSeconds();
        std::vector<float> copy(data, data + frames * kChannels);
        self->m_sampleQueue->post([weak, serial, samples = std::move(copy), hostStart]() mutable {
            if (auto me = weak.lock())
                me->handleSamples(serial, std::move(samples), hostStart);
        });
    };
    callbacks.onEnded = [weak, serial](const QString &reason) {
        if (auto self = weak.lock())
            self->handleStreamStop(serial, reason);
    };
    try {
        stream->start(std::move(callbacks));
    } catch (const SoundServerError &error) {
        throw;
    }

    std::optional<QString> previous;
    {
        std::lock_guard guard(m_stateLock);
        previous = m_lastFilterSummary;
        m_lastFilterSummary = summary;
    }
    if (previous && *previous != summary)
        RecordingLifecycleLog::log(QStringLiteral("системная дорожка перевзведена, фильтр: ") + summary);
    return stream;
}

void SystemAudioCapturer::stopStream(const StreamPointer &stream)
{
    if (stream)
        stream->stop();
}

void SystemAudioCapturer::start()
{
    int64_t generation;
    {
        std::lock_guard guard(m_stateLock);
        generation = m_streamGeneration;
    }
    StreamPointer stream = makeStream();
    const Date now = m_environment.clock->now();
    double trackStart = m_environment.clock->hostSeconds();
    m_sampleQueue->sync([&] {
        m_captureStartedAt = now;
        m_captureStartHostTime = trackStart;
        if (m_sessionStarted && m_sessionStartTime)
            trackStart = *m_sessionStartTime;
    });
    StreamPointer discarded;
    bool watchStarted = false;
    {
        std::lock_guard guard(m_stateLock);
        m_trackStartHost = trackStart;
        if (!m_stopping && !m_stream && m_streamGeneration == generation)
            m_stream = stream;
        else
            discarded = stream;
        m_lastSoundAt = now;
        m_streamArmedAt = now;
        m_lastBufferAt = now;
        if (!m_stopping && !m_silenceWatchTask) {
            m_silenceWatchTask = std::make_shared<std::stop_source>();
            watchStarted = true;
            std::weak_ptr<SystemAudioCapturer> weak = weak_from_this();
            std::thread([weak, token = m_silenceWatchTask->get_token(), automatic = m_environment.automaticSilenceWatch] {
                while (automatic && sleepFor(kWatchPeriod, token)) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    self->runSilenceCheck();
                }
            }).detach();
        }
    }
    if (discarded)
        stopStream(discarded);
    if (watchStarted) {
        std::weak_ptr<SystemAudioCapturer> weak = weak_from_this();
        m_outputRoute->onDefaultOutputChanged = [weak] {
            if (auto self = weak.lock())
                self->noteOutputRouteChanged();
        };
        m_outputRoute->start();
    }
}

void SystemAudioCapturer::setEndMoment(double endHostSeconds) { m_endHost = endHostSeconds; }

void SystemAudioCapturer::stop(std::optional<double> endHostSeconds)
{
    if (endHostSeconds) {
        m_endHost = *endHostSeconds;
        const double end = *endHostSeconds;
        waitForTail(m_lastArrival, [&] { return hasLiveStream() && m_writtenUntil.load() < end - 0.002; });
    }
    StreamPointer stream;
    std::shared_ptr<std::stop_source> rearm;
    std::shared_ptr<std::stop_source> watch;
    {
        std::lock_guard guard(m_stateLock);
        m_stopping = true;
        stream = std::move(m_stream);
        m_stream.reset();
        rearm = std::move(m_rearmTask);
        m_rearmTask.reset();
        watch = std::move(m_silenceWatchTask);
        m_silenceWatchTask.reset();
        m_retiredStreams.clear();
        if (m_outageStartedAt) {
            m_outageSeconds += m_environment.clock->now().secondsSince(*m_outageStartedAt);
            m_outageStartedAt.reset();
        }
    }
    if (watch)
        watch->request_stop();
    m_outputRoute->stop();
    if (rearm)
        rearm->request_stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
        {
            std::lock_guard guard(m_stateLock);
            if (m_rearmLoopsRunning <= 0)
                break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            console(QStringLiteral("re-arm loop still busy at stop — finalizing anyway"));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stopStream(stream);
    m_sampleQueue->sync([this] {
        if (m_writer && !m_writerBroken) {
            try {
                m_writer->finish();
            } catch (const std::exception &error) {
                console(QStringLiteral("finishing the track failed: ") + QString::fromUtf8(error.what()));
            }
        }
        m_writer.reset();
    });
}

void SystemAudioCapturer::acceptLiveSamples(const float *interleaved, size_t frames, double hostStartSeconds)
{
    uint64_t serial = 0;
    {
        std::lock_guard guard(m_stateLock);
        if (m_stream)
            serial = m_stream->serial();
    }
    std::vector<float> copy(interleaved, interleaved + frames * kChannels);
    std::weak_ptr<SystemAudioCapturer> weak = weak_from_this();
    m_sampleQueue->post([weak, serial, samples = std::move(copy), hostStartSeconds]() mutable {
        if (auto me = weak.lock())
            me->handleSamples(serial, std::move(samples), hostStartSeconds);
    });
}

void SystemAudioCapturer::waitForSamples() { m_sampleQueue->sync([] {}); }

std::optional<double> SystemAudioCapturer::trackStartHost() const
{
    std::lock_guard guard(m_stateLock);
    return m_trackStartHost;
}

std::optional<QString> SystemAudioCapturer::lastFilterSummary() const
{
    std::lock_guard guard(m_stateLock);
    return m_lastFilterSummary;
}

double SystemAudioCapturer::outageSeconds() const
{
    std::lock_guard guard(m_stateLock);
    return m_outageSeconds;
}

std::optional<Date> SystemAudioCapturer::outageStartedAt() const
{
    std::lock_guard guard(m_stateLock);
    return m_outageStartedAt;
}

bool SystemAudioCapturer::writeFailed() const
{
    std::lock_guard guard(m_stateLock);
    return m_writeFailed;
}

bool SystemAudioCapturer::hasLiveStream() const
{
    std::lock_guard guard(m_stateLock);
    return m_stream != nullptr;
}

uint32_t SystemAudioCapturer::liveStreamIndex() const
{
    std::lock_guard guard(m_stateLock);
    return m_stream ? m_stream->index() : PA_INVALID_INDEX;
}

// ---- the sample path (sample queue) ----

void SystemAudioCapturer::handleSamples(uint64_t serial, std::vector<float> samples, double hostStart)
{
    {
        std::lock_guard guard(m_stateLock);
        if (m_stopping || (m_stream && m_stream->serial() != serial))
            return;
    }
    const Date now = m_environment.clock->now();
    if (!m_writer && !m_writerBroken) {
        if (m_writerSetupFailedAt && now.secondsSince(*m_writerSetupFailedAt) < 1)
            return;
        setUpWriter();
        if (!m_writer && m_writeFailureReported)
            m_writerSetupFailedAt = now;
        else
            m_writerSetupFailedAt.reset();
        if (!m_writer)
            return;
    }
    if (m_writerBroken)
        return;
    // Past the end moment of a stop: leave out what follows it, where it would land in the track.
    if (const double endHost = m_endHost.load(); endHost > 0) {
        const double at = m_lastSampleEnd ? std::max(hostStart, *m_lastSampleEnd) : hostStart;
        if (at >= endHost)
            return;
        const size_t keep = size_t(std::llround((endHost - at) * kSampleRate)) * kChannels;
        if (keep < samples.size())
            samples.resize(keep);
        if (samples.empty())
            return;
    }
    double duration = double(samples.size() / kChannels) / kSampleRate;
    if (!m_sessionStarted) {
        if (endsBeforeCaptureStart(hostStart, duration))
            return;
        // A first chunk that begins shortly before the arming moment gives up its early part, so
        // that the track begins exactly at the moment the microphone track is aligned to.
        if (m_captureStartHostTime && hostStart < *m_captureStartHostTime && hostStart >= *m_captureStartHostTime - 2) {
            const size_t drop = size_t(std::llround((*m_captureStartHostTime - hostStart) * kSampleRate)) * kChannels;
            samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(std::min(drop, samples.size())));
            if (samples.empty())
                return;
            hostStart = *m_captureStartHostTime;
            duration = double(samples.size() / kChannels) / kSampleRate;
        }
        startSession(hostStart);
    }
    fillGap(hostStart);
    if (m_writerBroken)
        return;
    append(samples, hostStart);
}

void SystemAudioCapturer::setUpWriter()
{
    AudioTrackWriter::Settings settings;
    settings.sampleRate = int(aacEncodeSampleRate(kSampleRate));
    settings.channels = kChannels;
    settings.bitRate = 64000;
    settings.fragmentSeconds = m_environment.settings.fragmentedSystemTrack ? 5 : 0;
    try {
        m_writer = std::make_unique<AudioTrackWriter>(m_outputURL, AudioTrackWriter::Format{kSampleRate, kChannels}, settings);
    } catch (const std::exception &error) {
        reportWriteFailure(QStringLiteral("системная дорожка: ") + QString::fromUtf8(error.what()));
    }
}

void SystemAudioCapturer::reportWriteFailure(const QString &message)
{
    if (m_writeFailureReported)
        return;
    m_writeFailureReported = true;
    {
        std::lock_guard guard(m_stateLock);
        m_writeFailed = true;
    }
    console(QStringLiteral("write failed: ") + message);
    auto callback = onWriteFailed;
    if (callback)
        postToMain([callback, message] { callback(message); });
}

bool SystemAudioCapturer::endsBeforeCaptureStart(double start, double duration) const
{
    if (!m_captureStartHostTime || !std::isfinite(start) || !std::isfinite(duration) || duration <= 0)
        return false;
    const double captureStart = *m_captureStartHostTime;
    return start + duration <= captureStart && start >= captureStart - 2;
}

void SystemAudioCapturer::startSession(double presentation)
{
    const std::optional<double> armed = m_captureStartHostTime;
    double session = presentation;
    if (armed && presentation - *armed >= 0 && presentation - *armed <= 21600)
        session = *armed;
    m_sessionStarted = true;
    m_firstGapPending = true;
    m_lastSampleEnd = session;
    if (armed && std::abs(session - *armed) > 0.05)
        RecordingLifecycleLog::log(QStringLiteral("системная: сессия не с момента взвода (%1 с) — дорожки разойдутся на столько же")
                                       .arg(RecordingLifecycleLog::number("%+.2f", session - *armed)));
    if (onSessionStarted)
        onSessionStarted(session);
    m_sessionStartTime = session;
    if (liveSink)
        liveSink->setTimeOrigin(session);
    m_lastAppendAt = m_captureStartedAt ? *m_captureStartedAt : m_environment.clock->now();
}

void SystemAudioCapturer::fillGap(double presentation)
{
    if (!m_lastSampleEnd || !m_lastAppendAt)
        return;
    const double end = *m_lastSampleEnd;
    const Date now = m_environment.clock->now();
    const double gap = presentation - end;
    const double wall = now.secondsSince(*m_lastAppendAt);
    const bool first = m_firstGapPending;
    m_firstGapPending = false;

    double fill = 0;
    bool qualifies = false;
    if (first) {
        qualifies = gap > kFirstGapThreshold;
    } else if (gap > kLaterGapThreshold) {
        qualifies = true;
    } else if (gap < kBackwardGapThreshold) {
        fill = wall > kLaterGapThreshold ? wall : 0;
    }
    if (qualifies)
        fill = wall >= 0 ? std::min(wall + kWallClockSlack, gap) : std::min(gap, kWallClockSlack);
    if (fill <= 0)
        return;

    const Date deadline = now.addingSeconds(kFillDeadline);
    double written = 0;
    if (fill > 0.001) {
        while (fill - written > 0.001) {
            if (m_environment.clock->now() > deadline)
                break;
            {
                std::lock_guard guard(m_stateLock);
                if (m_stopping)
                    break;
            }
            const double chunk = std::min(fill - written, 1.0);
            const int64_t frames = std::llround(chunk * kSampleRate);
            if (frames <= 0)
                break;
            try {
                m_writer->writeSilence(frames);
            } catch (const std::exception &error) {
                console(QStringLiteral("silence append raised: ") + QString::fromUtf8(error.what()));
                m_writerBroken = true;
                reportWriteFailure(QStringLiteral("системная дорожка: ") + QString::fromUtf8(error.what()));
                break;
            }
            written += chunk;
        }
    }
    double newEnd = end;
    if (gap > 0 && fill < gap - 0.5)
        newEnd = presentation;
    else if (written > 0)
        newEnd = end + written;
    if (newEnd != end) {
        m_lastSampleEnd = newEnd;
        m_lastAppendAt = now;
    }
    if (fill - written > 0.5)
        console(QStringLiteral("⚠️ gap fill incomplete: %1s of %2s — timeline shifted").arg(format1(written), format1(fill)));
    else
        console(QStringLiteral("gap fill: %1s of silence written").arg(format1(written)));
}

void SystemAudioCapturer::append(const std::vector<float> &samples, double presentation)
{
    const double at = m_lastSampleEnd && presentation < *m_lastSampleEnd ? *m_lastSampleEnd : presentation;
    const int64_t frames = int64_t(samples.size() / kChannels);
    try {
        m_writer->write(samples.data(), frames);
    } catch (const std::exception &error) {
        console(QStringLiteral("append raised: ") + QString::fromUtf8(error.what()));
        m_writerBroken = true;
        reportWriteFailure(QStringLiteral("системная дорожка: ") + QString::fromUtf8(error.what()));
        return;
    }
    m_lastSampleEnd = at + double(frames) / kSampleRate;
    m_writtenUntil = *m_lastSampleEnd;
    m_lastAppendAt = m_environment.clock->now();
    checkLevel(samples);
    if (liveSink && m_sessionStartTime) {
        AudioSamples buffer{samples.data(), frames, kChannels, kSampleRate};
        liveSink->appendSystemAudio(buffer, at - *m_sessionStartTime);
    }
}

void SystemAudioCapturer::checkLevel(const std::vector<float> &samples)
{
    const Date now = m_environment.clock->now();
    if (now.secondsSince(m_lastLevelCheck) < kLevelCheckInterval)
        return;
    const std::optional<float> peak = SystemCaptureScope::peakLevel(samples.data(), samples.size());
    if (!peak)
        return;
    m_lastLevelCheck = now;
    std::optional<std::pair<Date, double>> report;
    {
        std::lock_guard guard(m_stateLock);
        m_lastBufferAt = now;
        if (*peak >= kSoundPeak) {
            m_lastSoundAt = now;
            m_silenceRearmsSinceSound = 0;
            m_lastSilenceRearmAt.reset();
            m_quietMaxPeak = 0;
            report = m_pendingSoundReport;
            m_pendingSoundReport.reset();
        } else {
            m_quietMaxPeak = std::max(m_quietMaxPeak, *peak);
        }
    }
    if (report)
        RecordingLifecycleLog::log(QStringLiteral("системная: звук вернулся через %1 с после перевзвода (до него тишина %2 с)")
                                       .arg(format0(now.secondsSince(report->first)), format0(report->second)));
}

// ---- stream loss and re-arm ----

void SystemAudioCapturer::handleStreamStop(uint64_t serial, const QString &reason)
{
    console(QStringLiteral("stream stopped with error: ") + reason);
    bool lost = false;
    bool alreadyReported = false;
    bool stale = false;
    {
        std::lock_guard guard(m_stateLock);
        if (std::find(m_retiredStreams.begin(), m_retiredStreams.end(), serial) != m_retiredStreams.end())
            return;
        if (m_stopping)
            return;
        if (m_stream && m_stream->serial() != serial) {
            ++m_staleReportsDuringSwap;
            stale = true;
        } else {
            alreadyReported = m_failureReported;
            m_stream.reset();
            m_failureReported = true;
            ++m_streamGeneration;
            if (!m_outageStartedAt)
                m_outageStartedAt = m_environment.clock->now();
            lost = true;
        }
    }
    if (stale) {
        console(QStringLiteral("ignoring stop report from a stream that is not the live one"));
        return;
    }
    if (!lost)
        return;
    RecordingLifecycleLog::log(QStringLiteral("системная: поток потерян (%1)").arg(reason));
    startRearmLoop();
    if (!alreadyReported && onCaptureFailed)
        postToMain(onCaptureFailed);
}

void SystemAudioCapturer::startRearmLoop()
{
    if (!m_environment.settings.rearmSystemCapture)
        return;
    std::lock_guard guard(m_stateLock);
    if (m_stopping || m_rearmTask)
        return;
    ++m_rearmLoopsRunning;
    m_rearmTask = std::make_shared<std::stop_source>();
    std::weak_ptr<SystemAudioCapturer> weak = weak_from_this();
    std::thread([weak, token = m_rearmTask->get_token()] {
        if (auto self = weak.lock())
            self->rearmLoop(token);
    }).detach();
}

void SystemAudioCapturer::rearmLoop(std::stop_token token)
{
    int attempt = 1;
    auto finish = [this] {
        std::lock_guard guard(m_stateLock);
        --m_rearmLoopsRunning;
    };
    sleepFor(2, token);
    while (true) {
        if (token.stop_requested())
            return finish();
        int64_t generation;
        {
            std::lock_guard guard(m_stateLock);
            if (m_stopping)
                return finish();
            generation = m_streamGeneration;
        }
        StreamPointer stream;
        try {
            stream = makeStream();
        } catch (const std::exception &error) {
            console(QStringLiteral("re-arm attempt %1 failed: %2").arg(attempt).arg(QString::fromUtf8(error.what())));
            if (token.stop_requested())
                return finish();
            ++attempt;
            sleepFor(rearmDelay(attempt), token);
            continue;
        }
        StreamPointer replaced;
        double outage = 0;
        std::function<void(double)> recovered;
        {
            std::unique_lock guard(m_stateLock);
            if (m_stopping) {
                guard.unlock();
                stopStream(stream);
                return finish();
            }
            if (m_streamGeneration != generation) {
                guard.unlock();
                stopStream(stream);
                console(QStringLiteral("re-arm attempt %1 died before it was live — retrying").arg(attempt));
                if (token.stop_requested())
                    return finish();
                ++attempt;
                sleepFor(rearmDelay(attempt), token);
                continue;
            }
            const Date now = m_environment.clock->now();
            outage = m_outageStartedAt ? now.secondsSince(*m_outageStartedAt) : 0;
            m_outageSeconds += outage;
            m_outageStartedAt.reset();
            replaced = std::move(m_stream);
            m_stream = stream;
            m_streamArmedAt = now;
            m_failureReported = false;
            m_rearmTask.reset();
            recovered = onCaptureRecovered;
            --m_rearmLoopsRunning;
        }
        stopStream(replaced);
        console(QStringLiteral("stream re-armed after %1s (attempt %2)").arg(format1(outage)).arg(attempt));
        RecordingLifecycleLog::log(QStringLiteral("системная: захват перевзведён после потери, простой %1 с (попытка %2)")
                                       .arg(format1(outage)).arg(attempt));
        if (recovered)
            postToMain([recovered, outage] { recovered(outage); });
        return;
    }
}

// ---- silence watch ----

void SystemAudioCapturer::noteOutputRouteChanged()
{
    std::lock_guard guard(m_stateLock);
    m_outputRouteChangedAt = m_environment.clock->now();
}

void SystemAudioCapturer::runSilenceCheck()
{
    const Date now = m_environment.clock->now();
    std::optional<std::pair<double, bool>> request;
    {
        std::lock_guard guard(m_stateLock);
        if (m_stopping || m_writeFailed || !m_stream || m_rearmTask)
            return;
        const Date distantPast(-1e12);
        if (m_outputRouteChangedAt && *m_outputRouteChangedAt > m_streamArmedAt
            && m_lastSoundAt < m_outputRouteChangedAt->addingSeconds(kRouteChangeGrace)
            && m_lastSilenceRearmAt.value_or(distantPast) < *m_outputRouteChangedAt
            && now.secondsSince(*m_outputRouteChangedAt) >= kRouteChangeWait) {
            request = std::make_pair(now.secondsSince(*m_outputRouteChangedAt), true);
        } else {
            Date reference = std::max(m_streamArmedAt, m_lastSoundAt);
            if (m_lastSilenceRearmAt)
                reference = std::max(reference, *m_lastSilenceRearmAt);
            const int64_t n = std::clamp<int64_t>(m_silenceRearmsSinceSound, 0, 16);
            const double needed = std::min(60.0 * std::pow(2.0, double(n)), 600.0);
            if (now.secondsSince(reference) >= needed)
                request = std::make_pair(now.secondsSince(m_lastSoundAt), false);
        }
    }
    if (request)
        requestSilenceRearm(request->first, request->second);
}

void SystemAudioCapturer::requestSilenceRearm(double seconds, bool routeChange)
{
    if (!m_environment.settings.rearmSystemCapture || !m_environment.settings.rearmSystemCaptureOnSilence)
        return;
    const Date now = m_environment.clock->now();
    int64_t n;
    float spellPeak;
    double sinceBuffer;
    {
        std::lock_guard guard(m_stateLock);
        if (m_stopping || m_writeFailed || m_rearmTask || !m_stream)
            return;
        m_lastSilenceRearmAt = now;
        n = ++m_silenceRearmsSinceSound;
        spellPeak = m_quietMaxPeak;
        m_quietMaxPeak = 0;
        sinceBuffer = now.secondsSince(m_lastBufferAt);
        m_pendingSoundReport = std::make_pair(now, now.secondsSince(m_lastSoundAt));
        ++m_rearmLoopsRunning;
        m_rearmTask = std::make_shared<std::stop_source>();
        std::weak_ptr<SystemAudioCapturer> weak = weak_from_this();
        std::thread([weak, now] {
            if (auto self = weak.lock())
                self->silenceRearm(now);
        }).detach();
    }
    const QString reason = routeChange ? QStringLiteral("вывод звука сменился %1 с назад, звука после смены нет").arg(format0(seconds))
                                       : QStringLiteral("тишина %1 с при живом захвате").arg(format0(seconds));
    QString line = QStringLiteral("системная: ") + reason + QStringLiteral(" [") + SystemCaptureScope::healthText(spellPeak, sinceBuffer)
                   + QStringLiteral("] — перевзвожу захват");
    if (n >= 2)
        line += QStringLiteral(" (%1-й раз подряд)").arg(n);
    RecordingLifecycleLog::log(line);
}

void SystemAudioCapturer::silenceRearm(Date requestedAt)
{
    auto finish = [this] {
        std::lock_guard guard(m_stateLock);
        --m_rearmLoopsRunning;
    };
    int64_t generation;
    {
        std::lock_guard guard(m_stateLock);
        generation = m_streamGeneration;
        m_staleReportsDuringSwap = 0;
    }
    StreamPointer stream;
    try {
        stream = makeStream();
    } catch (const std::exception &error) {
        RecordingLifecycleLog::log(QStringLiteral("системная: перевзвод по тишине не удался (%1) — пишет прежний поток")
                                       .arg(QString::fromUtf8(error.what())));
        resumeAfterFailedSwap();
        return finish();
    }
    StreamPointer old;
    {
        std::unique_lock guard(m_stateLock);
        if (m_stopping) {
            guard.unlock();
            stopStream(stream);
            return finish();
        }
        if (m_staleReportsDuringSwap >= 1) {
            m_rearmTask.reset();
            guard.unlock();
            stopStream(stream);
            RecordingLifecycleLog::log(QStringLiteral("системная: новый поток умер, не успев подменить прежний — пишет прежний"));
            return finish();
        }
        if (m_streamGeneration != generation || !m_stream) {
            guard.unlock();
            stopStream(stream);
            resumeAfterFailedSwap();
            return finish();
        }
        old = std::move(m_stream);
        m_stream = stream;
        m_retiredStreams.push_back(old->serial());
        m_streamArmedAt = m_environment.clock->now();
        m_rearmTask.reset();
    }
    retire(old);
    RecordingLifecycleLog::log(QStringLiteral("системная: захват перевзведён за %1 с (новый поток подхватил запись без паузы)")
                                   .arg(format1(m_environment.clock->now().secondsSince(requestedAt))));
    finish();
}

void SystemAudioCapturer::resumeAfterFailedSwap()
{
    bool restart = false;
    {
        std::lock_guard guard(m_stateLock);
        m_rearmTask.reset();
        if (m_stopping)
            return;
        restart = !m_stream;
    }
    if (restart)
        startRearmLoop();
}

void SystemAudioCapturer::retire(StreamPointer old)
{
    std::weak_ptr<SystemAudioCapturer> weak = weak_from_this();
    std::thread([weak, old] {
        old->stop();
        if (auto self = weak.lock()) {
            std::lock_guard guard(self->m_stateLock);
            auto &retired = self->m_retiredStreams;
            retired.erase(std::remove(retired.begin(), retired.end(), old->serial()), retired.end());
        }
    }).detach();
}

} // namespace sayloom
