#pragma once

#include "foundation/Error.h"

#include <QString>

#include <pulse/pulseaudio.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sayloom {

class SoundServerError : public Error {
public:
    using Error::Error;
};

// One connection to the sound server (PulseAudio, or PipeWire through its PulseAudio service) with
// its own threaded main loop. The synchronous queries block the calling thread until the server
// answers and must not be called from the loop's own thread (subscription handlers run there).
class PulseClient {
public:
    struct ServerInfo {
        QString defaultSinkName;
        QString defaultSourceName;
    };
    struct DeviceInfo {
        uint32_t index = PA_INVALID_INDEX;
        QString name;
        QString description;
        QString busName;              // "device.bus" / "device.api", may be empty
        QString monitorSourceName;    // sinks only
        uint32_t monitorOfSink = PA_INVALID_INDEX;   // sources only
        int sampleRate = 0;
        int channels = 0;
    };
    // A sink input (playback) or source output (recording) with its client's process.
    struct StreamInfo {
        uint32_t index = PA_INVALID_INDEX;
        uint32_t client = PA_INVALID_INDEX;
        uint32_t device = PA_INVALID_INDEX;   // the sink or source it is attached to
        QString applicationName;
        QString binary;
        QString iconName;                     // "application.icon_name", may be empty
        qint64 processId = 0;                 // 0 when the stream does not say
        bool corked = false;
    };
    using SubscriptionHandler = std::function<void(pa_subscription_event_type_t type, uint32_t index)>;

    // Connects and waits until the context is ready; throws SoundServerError otherwise.
    explicit PulseClient(const QString &applicationName);
    ~PulseClient();

    PulseClient(const PulseClient &) = delete;
    PulseClient &operator=(const PulseClient &) = delete;

    pa_threaded_mainloop *mainloop() const { return m_mainloop; }
    pa_context *context() const { return m_context; }
    bool isReady() const;
    bool inLoopThread() const;

    class Locker {
    public:
        explicit Locker(const PulseClient &client);
        ~Locker();
        Locker(const Locker &) = delete;
        Locker &operator=(const Locker &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
        bool m_locked;
    };

    ServerInfo serverInfo();
    std::vector<DeviceInfo> sinks();
    std::vector<DeviceInfo> sources();
    std::vector<StreamInfo> sinkInputs();
    std::vector<StreamInfo> sourceOutputs();
    std::optional<DeviceInfo> sinkNamed(const QString &name);
    std::optional<DeviceInfo> sourceNamed(const QString &name);

    // Ends another client's recording stream, as a user's mixer would.
    void killSourceOutput(uint32_t index);

    // Server, device and stream changes; the handler runs on the loop thread and must not block.
    void subscribe(pa_subscription_mask_t mask, SubscriptionHandler handler);
    // Stops delivering subscription events (the handler is dropped under the loop lock).
    void unsubscribe();

    void signalLoop() const { pa_threaded_mainloop_signal(m_mainloop, 0); }
    QString lastError() const;

private:
    template <class Start>
    void runOperation(Start start);

    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    SubscriptionHandler m_subscription;
};

} // namespace sayloom
