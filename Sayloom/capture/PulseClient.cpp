#include "capture/PulseClient.h"

namespace sayloom {

namespace {

QString property(pa_proplist *list, const char *key)
{
    const char *value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

PulseClient::DeviceInfo sinkInfo(const pa_sink_info *info)
{
    PulseClient::DeviceInfo device;
    device.index = info->index;
    device.name = QString::fromUtf8(info->name);
    device.description = QString::fromUtf8(info->description ? info->description : "");
    device.busName = property(info->proplist, PA_PROP_DEVICE_BUS);
    if (device.busName.isEmpty())
        device.busName = property(info->proplist, PA_PROP_DEVICE_API);
    device.monitorSourceName = QString::fromUtf8(info->monitor_source_name ? info->monitor_source_name : "");
    device.sampleRate = int(info->sample_spec.rate);
    device.channels = int(info->sample_spec.channels);
    return device;
}

PulseClient::DeviceInfo sourceInfo(const pa_source_info *info)
{
    PulseClient::DeviceInfo device;
    device.index = info->index;
    device.name = QString::fromUtf8(info->name);
    device.description = QString::fromUtf8(info->description ? info->description : "");
    device.busName = property(info->proplist, PA_PROP_DEVICE_BUS);
    device.monitorOfSink = info->monitor_of_sink;
    device.sampleRate = int(info->sample_spec.rate);
    device.channels = int(info->sample_spec.channels);
    return device;
}

template <class Info>
PulseClient::StreamInfo streamInfo(const Info *info, uint32_t device, bool corked)
{
    PulseClient::StreamInfo stream;
    stream.index = info->index;
    stream.client = info->client;
    stream.device = device;
    stream.corked = corked;
    stream.applicationName = property(info->proplist, PA_PROP_APPLICATION_NAME);
    stream.binary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    stream.iconName = property(info->proplist, PA_PROP_APPLICATION_ICON_NAME);
    bool ok = false;
    const qint64 pid = property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong(&ok);
    stream.processId = ok ? pid : 0;
    return stream;
}

struct Query {
    PulseClient *client;
    void *result;
};

} // namespace

PulseClient::Locker::Locker(const PulseClient &client)
    : m_loop(client.mainloop()), m_locked(!client.inLoopThread())
{
    if (m_locked)
        pa_threaded_mainloop_lock(m_loop);
}

PulseClient::Locker::~Locker()
{
    if (m_locked)
        pa_threaded_mainloop_unlock(m_loop);
}

PulseClient::PulseClient(const QString &applicationName)
{
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        throw SoundServerError(QStringLiteral("Не удалось подключиться к звуковому серверу."));
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "sayloom");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "sayloom");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_mainloop),
                                             applicationName.toUtf8().constData(), properties);
    pa_proplist_free(properties);
    pa_context_set_state_callback(
        m_context, [](pa_context *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); },
        m_mainloop);
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context *, pa_subscription_event_type_t type, uint32_t index, void *self) {
            auto *client = static_cast<PulseClient *>(self);
            if (client->m_subscription)
                client->m_subscription(type, index);
        },
        this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 || pa_threaded_mainloop_start(m_mainloop) < 0) {
        const QString reason = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
        pa_context_unref(m_context);
        pa_threaded_mainloop_free(m_mainloop);
        throw SoundServerError(QStringLiteral("Не удалось подключиться к звуковому серверу: %1.").arg(reason));
    }
    pa_threaded_mainloop_lock(m_mainloop);
    pa_context_state_t state;
    while ((state = pa_context_get_state(m_context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
        pa_threaded_mainloop_wait(m_mainloop);
    const QString reason = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
    pa_threaded_mainloop_unlock(m_mainloop);
    if (state != PA_CONTEXT_READY) {
        pa_threaded_mainloop_stop(m_mainloop);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_free(m_mainloop);
        throw SoundServerError(QStringLiteral("Не удалось подключиться к звуковому серверу: %1.").arg(reason));
    }
}

PulseClient::~PulseClient()
{
    pa_threaded_mainloop_lock(m_mainloop);
    m_subscription = nullptr;
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_threaded_mainloop_unlock(m_mainloop);
    pa_threaded_mainloop_stop(m_mainloop);
    pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_mainloop);
}

bool PulseClient::isReady() const
{
    Locker lock(*this);
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

bool PulseClient::inLoopThread() const { return pa_threaded_mainloop_in_thread(m_mainloop) != 0; }

QString PulseClient::lastError() const { return QString::fromUtf8(pa_strerror(pa_context_errno(m_context))); }

template <class Start>
void PulseClient::runOperation(Start start)
{
    if (inLoopThread())
        throw SoundServerError(QStringLiteral("Запрос к звуковому серверу из его собственного потока."));
    Locker lock(*this);
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
        throw SoundServerError(QStringLiteral("Звуковой сервер недоступен: %1.").arg(lastError()));
    pa_operation *operation = start();
    if (!operation)
        throw SoundServerError(QStringLiteral("Звуковой сервер не ответил: %1.").arg(lastError()));
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(m_mainloop);
    pa_operation_unref(operation);
}

PulseClient::ServerInfo PulseClient::serverInfo()
{
    ServerInfo result;
    Query query{this, &result};
    runOperation([&] {
        return pa_context_get_server_info(
            m_context,
            [](pa_context *, const pa_server_info *info, void *data) {
                auto *q = static_cast<Query *>(data);
                auto *out = static_cast<ServerInfo *>(q->result);
                if (info) {
                    out->defaultSinkName = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
                    out->defaultSourceName = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
                }
                q->client->signalLoop();
            },
            &query);
    });
    return result;
}

std::vector<PulseClient::DeviceInfo> PulseClient::sinks()
{
    std::vector<DeviceInfo> result;
    Query query{this, &result};
    runOperation([&] {
        return pa_context_get_sink_info_list(
            m_context,
            [](pa_context *, const pa_sink_info *info, int eol, void *data) {
                auto *q = static_cast<Query *>(data);
                if (eol == 0 && info)
                    static_cast<std::vector<DeviceInfo> *>(q->result)->push_back(sinkInfo(info));
                else
                    q->client->signalLoop();
            },
            &query);
    });
    return result;
}

std::vector<PulseClient::DeviceInfo> PulseClient::sources()
{
    std::vector<DeviceInfo> result;
    Query query{this, &result};
    runOperation([&] {
        return pa_context_get_source_info_list(
            m_context,
            [](pa_context *, const pa_source_info *info, int eol, void *data) {
                auto *q = static_cast<Query *>(data);
                if (eol == 0 && info)
                    static_cast<std::vector<DeviceInfo> *>(q->result)->push_back(sourceInfo(info));
                else
                    q->client->signalLoop();
            },
            &query);
    });
    return result;
}

std::vector<PulseClient::StreamInfo> PulseClient::sinkInputs()
{
    std::vector<StreamInfo> result;
    Query query{this, &result};
    runOperation([&] {
        return pa_context_get_sink_input_info_list(
            m_context,
            [](pa_context *, const pa_sink_input_info *info, int eol, void *data) {
                auto *q = static_cast<Query *>(data);
                if (eol == 0 && info)
                    static_cast<std::vector<StreamInfo> *>(q->result)->push_back(streamInfo(info, info->sink, info->corked != 0));
                else
                    q->client->signalLoop();
            },
            &query);
    });
    return result;
}

std::vector<PulseClient::StreamInfo> PulseClient::sourceOutputs()
{
    std::vector<StreamInfo> result;
    Query query{this, &result};
    runOperation([&] {
        return pa_context_get_source_output_info_list(
            m_context,
            [](pa_context *, const pa_source_output_info *info, int eol, void *data) {
                auto *q = static_cast<Query *>(data);
                if (eol == 0 && info)
                    static_cast<std::vector<StreamInfo> *>(q->result)->push_back(streamInfo(info, info->source, info->corked != 0));
                else
                    q->client->signalLoop();
            },
            &query);
    });
    return result;
}

std::optional<PulseClient::DeviceInfo> PulseClient::sinkNamed(const QString &name)
{
    for (DeviceInfo &device : sinks())
        if (device.name == name)
            return device;
    return std::nullopt;
}

std::optional<PulseClient::DeviceInfo> PulseClient::sourceNamed(const QString &name)
{
    for (DeviceInfo &device : sources())
        if (device.name == name)
            return device;
    return std::nullopt;
}

void PulseClient::subscribe(pa_subscription_mask_t mask, SubscriptionHandler handler)
{
    {
        Locker lock(*this);
        m_subscription = std::move(handler);
    }
    runOperation([&] {
        return pa_context_subscribe(
            m_context, mask, [](pa_context *, int, void *self) { static_cast<PulseClient *>(self)->signalLoop(); }, this);
    });
}

void PulseClient::killSourceOutput(uint32_t index)
{
    runOperation([&] {
        return pa_context_kill_source_output(
            m_context, index, [](pa_context *, int, void *self) { static_cast<PulseClient *>(self)->signalLoop(); }, this);
    });
}

void PulseClient::unsubscribe()
{
    Locker lock(*this);
    m_subscription = nullptr;
}

} // namespace sayloom
