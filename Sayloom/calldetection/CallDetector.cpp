#include "calldetection/CallDetector.h"

#include "capture/MicrophoneUsers.h"
#include "capture/PulseClient.h"
#include "foundation/Log.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace sayloom {

struct CallDetector::Shared {
    Probe probe;
    std::function<Date()> now;
    mutable std::mutex mutex;
    std::optional<std::set<QString>> last;
    std::optional<QString> lastInputName;
    std::optional<Date> inputChangedAt;

    // One reading: notes a change of the default source and answers the holders when they differ
    // from the last report.
    std::optional<std::set<QString>> poll()
    {
        const std::set<QString> holders = probe.holders ? probe.holders() : std::set<QString>();
        const std::optional<InputDevice> input = probe.defaultInput ? probe.defaultInput() : std::nullopt;
        std::lock_guard guard(mutex);
        if (input) {
            if (lastInputName && *lastInputName != input->name)
                inputChangedAt = now();
            lastInputName = input->name;
        }
        if (last && *last == holders)
            return std::nullopt;
        last = holders;
        return holders;
    }
};

namespace {

// The sound server connection of one probe, made on first use and again after a failure.
class ServerReader {
public:
    template <class Read>
    auto read(Read read) -> decltype(read(std::declval<PulseClient &>()))
    {
        std::lock_guard guard(m_mutex);
        try {
            if (!m_client || !m_client->isReady())
                m_client = std::make_unique<PulseClient>(QStringLiteral("Sayloom call detection"));
            return read(*m_client);
        } catch (const std::exception &error) {
            if (!m_reported)
                Log::write(u"CallDetector", QString(QStringLiteral("звуковой сервер недоступен: ") + QString::fromUtf8(error.what())));
            m_reported = true;
            m_client.reset();
            return {};
        }
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<PulseClient> m_client;
    bool m_reported = false;
};

} // namespace

CallDetector::Probe CallDetector::soundServerProbe()
{
    auto reader = std::make_shared<ServerReader>();
    Probe probe;
    probe.holders = [reader] {
        return reader->read([](PulseClient &client) { return MicrophoneUsers::holderKeys(MicrophoneUsers::list(client)); });
    };
    probe.defaultInput = [reader] {
        return reader->read([](PulseClient &client) -> std::optional<InputDevice> {
            const QString name = client.serverInfo().defaultSourceName;
            if (name.isEmpty())
                return std::nullopt;
            InputDevice device{name, true};
            pa_threaded_mainloop *loop = client.mainloop();
            bool hardware = false;
            bool answered = false;
            struct Reply {
                bool *hardware;
                bool *answered;
                pa_threaded_mainloop *loop;
            } reply{&hardware, &answered, loop};
            {
                PulseClient::Locker lock(client);
                const QByteArray raw = name.toUtf8();
                pa_operation *operation = pa_context_get_source_info_by_name(
                    client.context(), raw.constData(),
                    [](pa_context *, const pa_source_info *info, int eol, void *data) {
                        auto *reply = static_cast<Reply *>(data);
                        if (info)
                            *reply->hardware = (info->flags & PA_SOURCE_HARDWARE) != 0;
                        if (eol) {
                            *reply->answered = true;
                            pa_threaded_mainloop_signal(reply->loop, 0);
                        }
                    },
                    &reply);
                if (operation) {
                    while (!answered && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
                        pa_threaded_mainloop_wait(loop);
                    pa_operation_unref(operation);
                }
            }
            device.isVirtual = !hardware;
            return device;
        });
    };
    return probe;
}

CallDetector::CallDetector(Probe probe, std::function<Date()> now, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_now(std::move(now))
{
    m_shared->probe = std::move(probe);
    m_shared->now = m_now;
}

CallDetector::~CallDetector()
{
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
}

void CallDetector::start(ChangeHandler handler)
{
    if (m_thread)
        return;
    m_handler = std::move(handler);
    // The first reading is handled before the start returns.
    if (const std::optional<std::set<QString>> first = m_shared->poll())
        deliver(*first, m_now().secondsSince1970());

    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("sayloom.call-detector"));
    auto *timer = new QTimer;
    timer->setInterval(m_fast ? fastIntervalMs : slowIntervalMs);
    timer->moveToThread(m_thread);
    m_worker = timer;
    QPointer<CallDetector> self(this);
    std::shared_ptr<Shared> shared = m_shared;
    connect(timer, &QTimer::timeout, timer, [self, shared] {
        const std::optional<std::set<QString>> changed = shared->poll();
        if (!changed)
            return;
        const double at = shared->now().secondsSince1970();
        const std::set<QString> holders = *changed;
        QMetaObject::invokeMethod(
            self.data(),
            [self, holders, at] {
                if (self)
                    self->deliver(holders, at);
            },
            Qt::QueuedConnection);
    });
    connect(m_thread, &QThread::started, timer, qOverload<>(&QTimer::start));
    connect(m_thread, &QThread::finished, timer, &QObject::deleteLater);
    m_thread->start();
}

void CallDetector::deliver(const std::set<QString> &holders, double at)
{
    std::optional<Date> inputChanged;
    {
        std::lock_guard guard(m_shared->mutex);
        inputChanged = m_shared->inputChangedAt;
    }
    if (m_handler)
        m_handler(holders, Date(at), inputChanged);
}

std::set<QString> CallDetector::snapshot() const
{
    return m_shared->probe.holders ? m_shared->probe.holders() : std::set<QString>();
}

std::optional<InputDevice> CallDetector::defaultInput() const
{
    return m_shared->probe.defaultInput ? m_shared->probe.defaultInput() : std::nullopt;
}

void CallDetector::setFastMode(bool fast)
{
    if (!m_worker)
        return;
    const int interval = fast ? fastIntervalMs : slowIntervalMs;
    auto *timer = static_cast<QTimer *>(m_worker);
    QMetaObject::invokeMethod(timer, [timer, interval] { timer->start(interval); }, Qt::QueuedConnection);
}

void CallDetector::forgetLastHolders()
{
    std::lock_guard guard(m_shared->mutex);
    m_shared->last.reset();
}

std::optional<Date> CallDetector::inputChangedAt() const
{
    std::lock_guard guard(m_shared->mutex);
    return m_shared->inputChangedAt;
}

} // namespace sayloom
