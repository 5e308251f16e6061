#include "capture/MicrophoneCapturer.h"

#include "audio/AacEncoderSettings.h"
#include "capture/CaptureThreading.h"
#include "capture/PulseClient.h"
#include "capture/PulseRecordStream.h"
#include "capture/RecordingLifecycleLog.h"
#include "capture/SerialQueue.h"
#include "foundation/Log.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace sayloom {

namespace {

constexpr double kWatchdogPeriod = 2;
constexpr double kStartGrace = 4;
constexpr double kSilenceLimit = 3;
constexpr double kReplacementCooldown = 2;
constexpr double kRetryExtra = 0.1;
constexpr double kMaxHole = 10;
constexpr double kFarPast = 21600;
constexpr double kReportedLeadIn = 0.1;

void console(const QString &message) { Log::write(u"MicrophoneCapturer", message); }

} // namespace

std::shared_ptr<MicrophoneCapturer> MicrophoneCapturer::create(QString outputURL, Environment environment)
{
    return std::shared_ptr<MicrophoneCapturer>(new MicrophoneCapturer(std::move(outputURL), std::move(environment)));
}

MicrophoneCapturer::MicrophoneCapturer(QString outputURL, Environment environment)
    : m_outputURL(std::move(outputURL)), m_environment(std::move(environment)),
      m_writeQueue(std::make_unique<SerialQueue>(QStringLiteral("sayloom.mic.samples"))),
      m_rearmQueue(std::make_unique<SerialQueue>(QStringLiteral("sayloom.mic-rearm")))
{
}

MicrophoneCapturer::~MicrophoneCapturer()
{
    stop();
    SerialQueue::dispose(m_rearmQueue);
    SerialQueue::dispose(m_writeQueue);
}

AudioTrackWriter::Settings MicrophoneCapturer::micTrackSettings(int inputSampleRate, int inputChannels)
{
    AudioTrackWriter::Settings settings;
    settings.sampleRate = int(aacEncodeSampleRate(double(inputSampleRate)));
    settings.channels = inputChannels == 1 || inputChannels == 2 ? inputChannels : 1;
    settings.bitRate = aacEncodeBitRate(32000, settings.channels, settings.sampleRate);
    settings.fragmentSeconds = 5;
    return settings;
}

QString MicrophoneCapturer::currentSourceName()
{
    if (!m_environment.source.isEmpty())
        return m_environment.source;
    return m_client->serverInfo().defaultSourceName;
}

void MicrophoneCapturer::prepare()
{
    std::lock_guard engine(m_engineLock);
    if (m_client && m_inputRate > 0)
        return;
    m_client = std::make_shared<PulseClient>(QStringLiteral("Sayloom microphone"));
    const QString sourceName = currentSourceName();
    const std::optional<PulseClient::DeviceInfo> source = sourceName.isEmpty() ? std::nullopt : m_client->sourceNamed(sourceName);
    if (!source)
        throw SimpleError(QStringLiteral("Микрофон не найден: звуковой сервер не знает источника «%1».").arg(sourceName));
    m_sourceName = sourceName;
    m_inputRate = source->sampleRate > 0 ? source->sampleRate : 48000;
    m_inputChannels = std::clamp(source->channels, 1, 8);
}

void MicrophoneCapturer::start(std::optional<double> alignmentHostSeconds)
{
    prepare();
    std::lock_guard engine(m_engineLock);
    {
        auto writer = std::make_unique<AudioTrackWriter>(m_outputURL, AudioTrackWriter::Format{m_inputRate, m_inputChannels},
                                                         micTrackSettings(m_inputRate, m_inputChannels));
        std::lock_guard guard(m_lock);
        m_writer = std::move(writer);
    }
    if (!installTap())
        RecordingLifecycleLog::log(QStringLiteral("микрофон: тап не встал при старте — поставит сторож"));
    {
        std::lock_guard guard(m_lock);
        const Date now = m_environment.clock->now();
        const double host = m_environment.clock->hostSeconds();
        m_startTime = now;
        m_timelineEnd = alignmentHostSeconds && *alignmentHostSeconds <= host + 1 && *alignmentHostSeconds >= host - kFarPast
                            ? *alignmentHostSeconds
                            : host;
        m_hasWritten = false;
        m_unloggedFill = 0;
        m_lastBufferTime.reset();
        m_staleTicks = 0;
        m_failureReported = false;
    }
    m_capturing = true;
    observeConfigurationChanges();
    if (!m_environment.automaticWatchdog)
        return;
    m_watchdog = std::make_shared<std::stop_source>();
    std::weak_ptr<MicrophoneCapturer> weak = weak_from_this();
    std::thread([weak, token = m_watchdog->get_token()] {
        while (sleepFor(kWatchdogPeriod, token)) {
            auto self = weak.lock();
            if (!self)
                return;
            self->runWatchdogCheck();
        }
    }).detach();
}

bool MicrophoneCapturer::installTap()
{
    if (!m_client)
        return false;
    QString sourceName;
    try {
        sourceName = currentSourceName();
        if (sourceName.isEmpty() || !m_client->sourceNamed(sourceName))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    m_sourceName = sourceName;
    auto stream = std::make_shared<PulseRecordStream>(m_client, sourceName, m_inputRate, m_inputChannels,
                                                      QStringLiteral("Sayloom: микрофон"), m_environment.clock);
    std::weak_ptr<MicrophoneCapturer> weak = weak_from_this();
    PulseRecordStream::Callbacks callbacks;
    callbacks.onSamples = [weak](const float *data, size_t frames, double hostStart) {
        if (auto self = weak.lock())
            self->acceptSamples(data, frames, hostStart);
    };
    callbacks.onEnded = [weak](const QString &reason) {
        if (auto self = weak.lock()) {
            console(QStringLiteral("input stream ended: ") + reason);
            self->requestRearm(QStringLiteral("поток оборвался"), true);
        }
    };
    try {
        stream->start(std::move(callbacks));
    } catch (const std::exception &error) {
        console(QStringLiteral("installTap raised SoundServerError: ") + QString::fromUtf8(error.what()));
        return false;
    }
    m_stream = stream;
    return true;
}

void MicrophoneCapturer::acceptSamples(const float *interleaved, size_t frames, double hostStartSeconds)
{
    m_lastArrival = CaptureClock::monotonicSeconds();
    Chunk chunk{std::vector<float>(interleaved, interleaved + frames * size_t(m_inputChannels)), hostStartSeconds};
    std::weak_ptr<MicrophoneCapturer> weak = weak_from_this();
    m_writeQueue->post([weak, chunk = std::move(chunk)]() mutable {
        if (auto me = weak.lock())
            me->bufferPath(std::move(chunk));
    });
}

void MicrophoneCapturer::removeTap()
{
    if (m_stream) {
        m_stream->stop();
        m_stream.reset();
    }
}

void MicrophoneCapturer::observeConfigurationChanges()
{
    if (!m_client)
        return;
    std::weak_ptr<MicrophoneCapturer> weak = weak_from_this();
    try {
        m_client->subscribe(pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE),
                            [weak](pa_subscription_event_type_t type, uint32_t) {
                                const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
                                const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                                if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_CHANGE)
                                    return;
                                if (auto self = weak.lock())
                                    self->m_rearmQueue->post([weak] {
                                        if (auto me = weak.lock())
                                            me->checkConfiguration();
                                    });
                            });
    } catch (const std::exception &error) {
        console(QStringLiteral("cannot watch the configuration: ") + QString::fromUtf8(error.what()));
    }
}

// A server or source event: re-arm when the source we record is no longer the one to record.
void MicrophoneCapturer::checkConfiguration()
{
    bool changed = false;
    {
        std::lock_guard engine(m_engineLock);
        if (!m_capturing || !m_client)
            return;
        try {
            const QString wanted = currentSourceName();
            changed = wanted != m_sourceName || !m_client->sourceNamed(m_sourceName);
        } catch (const std::exception &) {
            changed = true;
        }
    }
    if (changed)
        rearm(QStringLiteral("смена конфигурации"), true);
}

void MicrophoneCapturer::requestRearm(const QString &reason, bool announce)
{
    std::weak_ptr<MicrophoneCapturer> weak = weak_from_this();
    m_rearmQueue->post([weak, reason, announce] {
        if (auto self = weak.lock())
            self->rearm(reason, announce);
    });
}

void MicrophoneCapturer::rearm(const QString &reason, bool announce)
{
    std::lock_guard engine(m_engineLock);
    if (!m_capturing)
        return;
    removeTap();
    bool formatOK = false;
    try {
        formatOK = m_client && m_client->isReady() && !currentSourceName().isEmpty();
    } catch (const std::exception &) {
        formatOK = false;
    }
    const Date now = m_environment.clock->now();
    const bool recent = m_lastEngineReplacement && now.secondsSince(*m_lastEngineReplacement) < kReplacementCooldown;
    bool replaced = false;
    if (!formatOK && !recent) {
        m_retiredClient = m_client;
        try {
            m_client = std::make_shared<PulseClient>(QStringLiteral("Sayloom microphone"));
        } catch (const std::exception &error) {
            console(QStringLiteral("restart failed: ") + QString::fromUtf8(error.what()));
        }
        m_lastEngineReplacement = now;
        replaced = true;
        observeConfigurationChanges();
    }
    const bool installed = installTap();
    auto announceLine = [&](const QString &outcome) {
        RecordingLifecycleLog::log(QStringLiteral("микрофон перевзведён (%1, %2): %3 Гц, %4 кан. — %5")
                                       .arg(reason, replaced ? QStringLiteral("новый движок") : QStringLiteral("тот же движок"))
                                       .arg(m_inputRate)
                                       .arg(m_inputChannels)
                                       .arg(outcome));
    };
    if (installed) {
        if (announce && replaced)
            announceLine(QStringLiteral("пишет"));
        return;
    }
    if (!m_rearmRetryPending && m_lastEngineReplacement
        && now.secondsSince(*m_lastEngineReplacement) < kReplacementCooldown) {
        m_rearmRetryPending = true;
        const double wait = kReplacementCooldown - now.secondsSince(*m_lastEngineReplacement) + kRetryExtra;
        std::weak_ptr<MicrophoneCapturer> weak = weak_from_this();
        std::thread([weak, wait, attempt = now] {
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            auto self = weak.lock();
            if (!self)
                return;
            self->m_rearmQueue->post([weak, attempt] {
                auto me = weak.lock();
                if (!me)
                    return;
                {
                    std::lock_guard engine(me->m_engineLock);
                    me->m_rearmRetryPending = false;
                }
                std::optional<Date> last;
                {
                    std::lock_guard guard(me->m_lock);
                    last = me->m_lastBufferTime;
                }
                if (!last || *last <= attempt)
                    me->rearm(QStringLiteral("повтор после отказа"), true);
            });
        }).detach();
    }
    if (announce)
        announceLine(QStringLiteral("тап не встал"));
}

void MicrophoneCapturer::runWatchdogCheck()
{
    const Date now = m_environment.clock->now();
    int stale;
    {
        std::lock_guard guard(m_lock);
        if (!m_startTime)
            return;
        const double sinceStart = now.secondsSince(*m_startTime);
        const double silence = m_lastBufferTime ? now.secondsSince(*m_lastBufferTime) : sinceStart;
        stale = m_staleTicks;
        if (sinceStart < kStartGrace || silence <= kSilenceLimit) {
            m_staleTicks = 0;
            const bool wasReported = m_failureReported;
            m_failureReported = false;
            if (wasReported) {
                RecordingLifecycleLog::log(QStringLiteral("микрофон снова пишет"));
                postToMain(onCaptureRecovered);
            }
            return;
        }
    }
    if (stale <= 2) {
        queueWatchdogRearm(stale == 0);
        return;
    }
    queueWatchdogRearm(false);
    bool wasReported;
    {
        std::lock_guard guard(m_lock);
        wasReported = m_failureReported;
        m_failureReported = true;
    }
    if (!wasReported)
        postToMain(onCaptureFailed);
}

void MicrophoneCapturer::queueWatchdogRearm(bool announce)
{
    {
        std::lock_guard guard(m_lock);
        ++m_staleTicks;
        const bool queued = m_watchdogRearmQueued;
        m_watchdogRearmQueued = true;
        if (queued)
            return;
    }
    std::weak_ptr<MicrophoneCapturer> weak = weak_from_this();
    m_rearmQueue->post([weak, announce] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard guard(self->m_lock);
            self->m_watchdogRearmQueued = false;
        }
        self->rearm(QStringLiteral("тап замолчал"), announce);
    });
}

void MicrophoneCapturer::writeFailed(const QString &message)
{
    console(QStringLiteral("write error: ") + message);
    if (m_writeFailureReported)
        return;
    m_writeFailureReported = true;
    auto callback = onWriteFailed;
    if (callback)
        postToMain([callback, message] { callback(QStringLiteral("микрофон: ") + message); });
}

double MicrophoneCapturer::writeSilence(double seconds)
{
    const int rate = m_writer->inputFormat().sampleRate;
    const int64_t frames = std::llround(seconds * rate);
    int64_t written = 0;
    while (written < frames) {
        const int64_t part = std::min<int64_t>(frames - written, rate);
        try {
            m_writer->writeSilence(part);
        } catch (const std::exception &error) {
            writeFailed(QString::fromUtf8(error.what()));
            break;
        }
        written += part;
    }
    return double(written) / rate;
}

void MicrophoneCapturer::bufferPath(Chunk chunk)
{
    std::vector<QString> lines;
    double reportSeconds = 0;
    std::vector<float> liveCopy;
    double liveTime = 0;
    int channels = 0;
    int rate = 0;
    {
        std::lock_guard guard(m_lock);
        m_lastBufferTime = m_environment.clock->now();
        if (!m_writer)
            return;
        channels = m_writer->inputFormat().channels;
        rate = m_writer->inputFormat().sampleRate;
        double t = chunk.hostStart;
        const float *data = chunk.samples.data();
        int64_t frames = int64_t(chunk.samples.size()) / channels;
        if (m_endHost) {
            if (t >= *m_endHost)
                return;
            frames = std::min<int64_t>(frames, std::llround((*m_endHost - t) * rate));
        }

        // The first write begins exactly at the track's start.
        if (!m_hasWritten && m_timelineEnd) {
            const double early = *m_timelineEnd - t;
            if (early > 2) {
                lines.push_back(QStringLiteral("микрофон: время тапа на %1 с раньше начала дорожки — пишу без выравнивания")
                                    .arg(RecordingLifecycleLog::number("%.1f", double(early))));
            } else if (early > 0) {
                const int64_t drop = std::llround(early * rate);
                if (drop >= frames)
                    return;
                data += drop * channels;
                frames -= drop;
                t += double(drop) / rate;
            }
        }

        // Chunk times follow the input's sample count, so a gap here is time the input really did
        // not deliver: the stretch before its first samples (the lead-in), or a hole later.
        double gap = 0;
        double filled = 0;
        const bool leadIn = !m_hasWritten;
        if (m_timelineEnd) {
            gap = t - *m_timelineEnd;
            const double threshold = leadIn ? 0.001 : 0.1;
            if (gap > threshold && gap <= kFarPast)
                filled = writeSilence(std::min(gap, kMaxHole));
            else
                gap = 0;
        }

        bool written = false;
        if (frames > 0) {
            try {
                m_writer->write(data, frames);
                written = true;
            } catch (const std::exception &error) {
                writeFailed(QString::fromUtf8(error.what()));
            }
        }
        // Less than half a sample left is no hole: the silence is written in whole samples.
        double remaining = gap - filled;
        if (remaining < 0.5 / rate)
            remaining = 0;
        const double duration = double(frames) / rate;
        if (written)
            m_timelineEnd = t + duration - std::max(remaining, 0.0);
        else if (m_timelineEnd)
            m_timelineEnd = *m_timelineEnd + filled;
        if (written || filled > 0)
            m_hasWritten = true;
        if (leadIn) {
            if (filled >= kReportedLeadIn)
                lines.push_back(QStringLiteral("микрофон: поток начал писать через %1 с после начала дорожки — начало дополнено тишиной")
                                    .arg(RecordingLifecycleLog::number("%.1f", filled)));
        } else {
            m_unloggedFill += filled;
        }
        if (remaining <= 0 && m_unloggedFill > 0) {
            reportSeconds = m_unloggedFill;
            m_unloggedFill = 0;
        }
        if (written && liveSink) {
            liveCopy.assign(data, data + frames * channels);
            liveTime = t;
        }
    }
    if (!liveCopy.empty() && liveSink) {
        AudioSamples samples{liveCopy.data(), int64_t(liveCopy.size()) / channels, channels, rate};
        liveSink->appendMicAudio(samples, liveTime);
    }
    for (const QString &line : lines)
        RecordingLifecycleLog::log(line);
    if (reportSeconds > 0)
        RecordingLifecycleLog::log(QStringLiteral("микрофон: дыра %1 с дополнена тишиной").arg(RecordingLifecycleLog::number("%.1f", double(reportSeconds))));
}

void MicrophoneCapturer::setEndMoment(double endHostSeconds)
{
    std::lock_guard guard(m_lock);
    m_endHost = endHostSeconds;
}

void MicrophoneCapturer::stop(std::optional<double> endHostSeconds)
{
    if (endHostSeconds) {
        {
            std::lock_guard guard(m_lock);
            m_endHost = endHostSeconds;
        }
        waitForTail(m_lastArrival, [&] {
            if (liveStreamIndex() == PA_INVALID_INDEX)
                return false;
            std::lock_guard guard(m_lock);
            return m_writer && (!m_timelineEnd || *m_timelineEnd < *endHostSeconds - 0.002);
        });
    }
    if (m_watchdog) {
        m_watchdog->request_stop();
        m_watchdog.reset();
    }
    // Samples already copied from the input are written before the track is closed.
    {
        std::lock_guard engine(m_engineLock);
        if (m_stream)
            m_stream->stop();
    }
    if (m_writeQueue)
        m_writeQueue->sync([] {});
    {
        std::lock_guard guard(m_lock);
        if (m_writer) {
            try {
                m_writer->finish();
            } catch (const std::exception &error) {
                console(QStringLiteral("closing the track failed: ") + QString::fromUtf8(error.what()));
            }
            m_writer.reset();
        }
    }
    {
        std::lock_guard engine(m_engineLock);
        m_capturing = false;
        if (m_client)
            m_client->unsubscribe();
        removeTap();
        m_retiredClient.reset();
    }
    {
        std::lock_guard guard(m_lock);
        m_startTime.reset();
        m_lastBufferTime.reset();
        m_timelineEnd.reset();
        m_staleTicks = 0;
        m_failureReported = false;
        m_hasWritten = false;
        m_endHost.reset();
    }
}

void MicrophoneCapturer::waitForQueues()
{
    m_rearmQueue->sync([] {});
    m_writeQueue->sync([] {});
}

uint32_t MicrophoneCapturer::liveStreamIndex() const
{
    std::lock_guard engine(m_engineLock);
    return m_stream ? m_stream->index() : PA_INVALID_INDEX;
}

bool MicrophoneCapturer::isCapturing() const
{
    std::lock_guard engine(m_engineLock);
    return m_capturing;
}

std::optional<double> MicrophoneCapturer::timelineEnd() const
{
    std::lock_guard guard(m_lock);
    return m_timelineEnd;
}

int MicrophoneCapturer::staleTicks() const
{
    std::lock_guard guard(m_lock);
    return m_staleTicks;
}

} // namespace sayloom
