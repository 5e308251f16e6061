#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <functional>
#include <vector>

namespace sayloom {

// The alarm of a recording that needs the user: a short sound of ours played through the sound
// server, then a desktop notification (`org.freedesktop.Notifications.Notify` on the session
// bus). Without a notification service only the sound and a log line remain.
class RecordingAlarm {
public:
    struct Environment {
        // Plays the alarm sound without waiting for it to end.
        std::function<void()> playSound = playSoundThroughServer;
        std::function<QDBusConnection()> sessionBus = [] { return QDBusConnection::sessionBus(); };
    };

    RecordingAlarm() = default;
    explicit RecordingAlarm(Environment environment) : m_environment(std::move(environment)) {}

    // The sound alone.
    void playSound() const;
    // The sound, then the notification.
    void raise(const QString &title, const QString &body) const;
    // The notification alone (the notification service decides about its own sound).
    void postNotification(const QString &title, const QString &body) const;

    // A 0.3 s two-tone chime on a playback stream of this process, on a thread of its own.
    static void playSoundThroughServer();
    // Any short mono sound at 48 kHz, played the same way under the stream name given.
    static void playSamplesThroughServer(std::vector<float> samples, QByteArray streamName);
    static constexpr int sampleRate = 48000;

private:
    Environment m_environment;
};

} // namespace sayloom
