#include "capture/AudioOutputRouteMonitor.h"

#include "capture/PulseClient.h"
#include "capture/RecordingLifecycleLog.h"
#include "capture/SerialQueue.h"
#include "foundation/Error.h"
#include "foundation/Log.h"

#include <QStringList>

#include <algorithm>

namespace sayloom {

QString AudioOutputRouteMonitor::Device::displayText() const
{
    return transport.isEmpty() ? name : name + QStringLiteral(" (") + transport + QLatin1Char(')');
}

AudioOutputRouteMonitor::AudioOutputRouteMonitor()
    : m_queue(std::make_unique<SerialQueue>(QStringLiteral("sayloom.audio.output-route")))
{
}

AudioOutputRouteMonitor::~AudioOutputRouteMonitor()
{
    stop();
    SerialQueue::dispose(m_queue);
}

QString AudioOutputRouteMonitor::transportText(const QString &bus)
{
    const QString code = bus.trimmed().toLower();
    if (code.isEmpty())
        return QString();
    if (code == QLatin1String("usb"))
        return QStringLiteral("USB");
    if (code == QLatin1String("bluetooth"))
        return QStringLiteral("Bluetooth");
    if (code == QLatin1String("pci") || code == QLatin1String("isa") || code == QLatin1String("platform"))
        return QStringLiteral("встроенное");
    if (code == QLatin1String("hdmi"))
        return QStringLiteral("HDMI");
    if (code == QLatin1String("displayport"))
        return QStringLiteral("DisplayPort");
    if (code == QLatin1String("thunderbolt"))
        return QStringLiteral("Thunderbolt");
    if (code == QLatin1String("airplay") || code == QLatin1String("raop"))
        return QStringLiteral("AirPlay");
    if (code == QLatin1String("virtual") || code == QLatin1String("null"))
        return QStringLiteral("виртуальное");
    return QStringLiteral("тип ") + bus;
}

QStringList AudioOutputRouteMonitor::deviceListChanges(const std::vector<Device> &before, const std::vector<Device> &after)
{
    auto has = [](const std::vector<Device> &list, uint32_t id) {
        return std::any_of(list.begin(), list.end(), [id](const Device &device) { return device.id == id; });
    };
    QStringList lines;
    for (const Device &device : after)
        if (!has(before, device.id))
            lines << QStringLiteral("+ ") + device.displayText();
    for (const Device &device : before)
        if (!has(after, device.id))
            lines << QStringLiteral("\u2212 ") + device.displayText();
    return lines;
}

std::optional<AudioOutputRouteMonitor::Device> AudioOutputRouteMonitor::lastDefault() const
{
    std::optional<Device> result;
    m_queue->sync([&] { result = m_lastDefault; });
    return result;
}

namespace {
AudioOutputRouteMonitor::Device deviceOf(const PulseClient::DeviceInfo &info)
{
    AudioOutputRouteMonitor::Device device;
    device.id = info.index;
    device.name = info.description.isEmpty() ? QStringLiteral("устройство ") + QString::number(info.index) : info.description;
    device.transport = AudioOutputRouteMonitor::transportText(info.busName);
    return device;
}
QString listText(const std::vector<AudioOutputRouteMonitor::Device> &devices)
{
    if (devices.empty())
        return QStringLiteral("—");
    QStringList texts;
    for (const auto &device : devices)
        texts << device.displayText();
    return texts.join(QStringLiteral(", "));
}
} // namespace

std::optional<AudioOutputRouteMonitor::Device> AudioOutputRouteMonitor::readDefault()
{
    try {
        const QString name = m_client->serverInfo().defaultSinkName;
        if (name.isEmpty())
            return std::nullopt;
        if (auto info = m_client->sinkNamed(name))
            return deviceOf(*info);
    } catch (const std::exception &error) {
        Log::write(u"AudioOutputRouteMonitor", QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

std::vector<AudioOutputRouteMonitor::Device> AudioOutputRouteMonitor::readOutputs()
{
    std::vector<Device> devices;
    try {
        for (const auto &info : m_client->sinks())
            devices.push_back(deviceOf(info));
    } catch (const std::exception &error) {
        Log::write(u"AudioOutputRouteMonitor", QString::fromUtf8(error.what()));
    }
    return devices;
}

void AudioOutputRouteMonitor::start()
{
    m_queue->sync([this] {
        if (m_stopped || m_listening)
            return;
        try {
            if (!m_client || !m_client->isReady())
                m_client = std::make_shared<PulseClient>(QStringLiteral("Sayloom output route"));
        } catch (const std::exception &error) {
            Log::write(u"AudioOutputRouteMonitor", QString::fromUtf8(error.what()));
            return;
        }
        m_lastDefault = readDefault();
        m_lastOutputs = readOutputs();
        RecordingLifecycleLog::log(QStringLiteral("вывод звука: ") + (m_lastDefault ? m_lastDefault->displayText() : QStringLiteral("—"))
                                   + QStringLiteral("; устройства вывода: ") + listText(m_lastOutputs));
        // Events arrive on the client's loop thread; the queries they need run on our queue.
        SerialQueue *queue = m_queue.get();
        try {
            m_client->subscribe(pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
                                [this, queue](pa_subscription_event_type_t type, uint32_t) {
                                    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
                                    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                                    if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
                                        queue->post([this] { defaultOutputChanged(); });
                                    else if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE)
                                        queue->post([this] { deviceListChanged(); });
                                });
            m_listening = true;
        } catch (const std::exception &error) {
            Log::write(u"AudioOutputRouteMonitor", QString::fromUtf8(error.what()));
        }
    });
}

void AudioOutputRouteMonitor::stop()
{
    if (m_queue->isCurrent())
        return;
    m_queue->sync([this] {
        m_stopped = true;
        if (m_client)
            m_client->unsubscribe();
        m_listening = false;
    });
    // Events posted before the unsubscription find the monitor stopped.
    m_queue->sync([] {});
}

void AudioOutputRouteMonitor::defaultOutputChanged()
{
    if (m_stopped)
        return;
    const std::optional<Device> current = readDefault();
    if (current == m_lastDefault)
        return;
    RecordingLifecycleLog::log(QStringLiteral("вывод звука сменился: ")
                               + (m_lastDefault ? m_lastDefault->displayText() : QStringLiteral("—")) + QStringLiteral(" → ")
                               + (current ? current->displayText() : QStringLiteral("—")));
    m_lastDefault = current;
    if (onDefaultOutputChanged)
        onDefaultOutputChanged();
}

void AudioOutputRouteMonitor::deviceListChanged()
{
    if (m_stopped)
        return;
    const std::vector<Device> current = readOutputs();
    const QStringList lines = deviceListChanges(m_lastOutputs, current);
    if (!lines.isEmpty())
        RecordingLifecycleLog::log(QStringLiteral("устройства вывода: ") + lines.join(QStringLiteral("; ")));
    m_lastOutputs = current;
}

} // namespace sayloom
