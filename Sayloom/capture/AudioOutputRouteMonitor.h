#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sayloom {

class PulseClient;
class SerialQueue;

// Watches the default output device and the list of output devices (the sound server's sinks),
// writes each change to the recording lifecycle log and tells its owner when the default output
// changed. All its work runs on its own queue "sayloom.audio.output-route".
class AudioOutputRouteMonitor {
public:
    struct Device {
        uint32_t id = 0;
        QString name;
        QString transport;
        QString displayText() const;
        bool operator==(const Device &) const = default;
    };

    AudioOutputRouteMonitor();
    ~AudioOutputRouteMonitor();

    // Called on the monitor's queue after a change of the default output was logged. Set before start.
    std::function<void()> onDefaultOutputChanged;

    // Blocking; must not be called from the monitor's queue. A started or stopped monitor ignores it.
    void start();
    void stop();

    // The transport text of a device bus ("usb" → "USB").
    static QString transportText(const QString &bus);
    // The device-list lines for a change from `before` to `after` (compared by id).
    static QStringList deviceListChanges(const std::vector<Device> &before, const std::vector<Device> &after);

    std::optional<Device> lastDefault() const;

private:
    void defaultOutputChanged();
    void deviceListChanged();
    std::optional<Device> readDefault();
    std::vector<Device> readOutputs();

    std::unique_ptr<SerialQueue> m_queue;
    std::shared_ptr<PulseClient> m_client;
    bool m_listening = false;
    bool m_stopped = false;
    std::optional<Device> m_lastDefault;
    std::vector<Device> m_lastOutputs;
    QString m_lastDefaultName;
};

} // namespace sayloom
