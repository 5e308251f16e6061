#include "appstate/RecordingAlarm.h"

#include "capture/PulseClient.h"
#include "foundation/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

constexpr int kRate = 48000;

std::vector<float> chime()
{
    // Two short tones (880 Hz, then 660 Hz) with soft edges, at a moderate level.
    std::vector<float> samples;
    const int toneFrames = kRate * 15 / 100;
    for (const double frequency : {880.0, 660.0}) {
        for (int i = 0; i < toneFrames; ++i) {
            const double edge = std::min({1.0, i / 480.0, (toneFrames - i) / 480.0});
            samples.push_back(float(0.25 * edge * std::sin(2 * std::numbers::pi * frequency * i / kRate)));
        }
    }
    return samples;
}

void playBlocking(const std::vector<float> &samples, const QByteArray &streamName)
{
    try {
        PulseClient client(u"Sayloom"_s);
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
        pa_stream *stream = nullptr;
        {
            PulseClient::Locker lock(client);
            stream = pa_stream_new(client.context(), streamName.constData(), &spec, nullptr);
            if (!stream)
                return;
            pa_stream_set_state_callback(stream, [](pa_stream *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); },
                                         client.mainloop());
            if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
                pa_stream_unref(stream);
                return;
            }
            pa_stream_state_t state;
            while ((state = pa_stream_get_state(stream)) == PA_STREAM_CREATING)
                pa_threaded_mainloop_wait(client.mainloop());
            if (state == PA_STREAM_READY) {
                pa_stream_write(stream, samples.data(), samples.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
                bool drained = false;
                struct Drain {
                    bool *drained;
                    pa_threaded_mainloop *loop;
                } drain{&drained, client.mainloop()};
                if (pa_operation *operation = pa_stream_drain(
                        stream,
                        [](pa_stream *, int, void *data) {
                            auto *drain = static_cast<Drain *>(data);
                            *drain->drained = true;
                            pa_threaded_mainloop_signal(drain->loop, 0);
                        },
                        &drain)) {
                    while (!drained && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
                        pa_threaded_mainloop_wait(client.mainloop());
                    pa_operation_unref(operation);
                }
            }
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
    } catch (const std::exception &error) {
        Log::write(u"RecordingAlarm", QString(u"сигнал не проигран: "_s + QString::fromUtf8(error.what())));
    }
}

} // namespace

void RecordingAlarm::playSoundThroughServer()
{
    playSamplesThroughServer(chime(), "Sayloom: сигнал записи");
}

void RecordingAlarm::playSamplesThroughServer(std::vector<float> samples, QByteArray streamName)
{
    std::thread([samples = std::move(samples), streamName = std::move(streamName)] { playBlocking(samples, streamName); })
        .detach();
}

void RecordingAlarm::playSound() const
{
    if (m_environment.playSound)
        m_environment.playSound();
}

void RecordingAlarm::raise(const QString &title, const QString &body) const
{
    playSound();
    postNotification(title, body);
}

void RecordingAlarm::postNotification(const QString &title, const QString &body) const
{
    QDBusConnection bus = m_environment.sessionBus();
    const QString logLine = title + u" — "_s + body;
    if (!bus.isConnected()) {
        Log::write(u"RecordingAlarm", QString(u"уведомление не показано (нет сессионной шины): "_s + logLine));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
                                                       u"org.freedesktop.Notifications"_s, u"Notify"_s);
    QVariantMap hints;
    hints.insert(u"urgency"_s, QVariant::fromValue(uchar(2)));
    call << u"Sayloom"_s << uint(0) << QString() << title << body << QStringList() << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, logLine] {
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError())
            Log::write(u"RecordingAlarm", QString(u"уведомление не показано ("_s + reply.error().message() + u"): "_s + logLine));
        watcher->deleteLater();
    });
}

} // namespace sayloom
