#include "mcp/MCPBridgeListener.h"

#include "foundation/Date.h"
#include "localsocket/MCPBridge.h"
#include "mcp/MCPClientRegistry.h"
#include "mcp/MCPLog.h"
#include "mcp/MCPServer.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom {

const QByteArray MCPBridgeListener::refusalLine = QByteArray(
    R"({"jsonrpc":"2.0","method":"notifications/message","params":{"data":"Sayloom: заняты все места для подключений","level":"error","logger":"sayloom.refused"}})");

namespace {

constexpr qsizetype readSize = 16384;
const QString serverOffMessage = u"сервер выключен в Настройках Sayloom"_s;

// Creates the folder and its missing parents owner-only; an existing folder keeps its mode.
void makeFolder(const QString &folder)
{
    QString built;
    for (const QString &piece : QDir::cleanPath(folder).split(u'/')) {
        built += piece.isEmpty() && built.isEmpty() ? u"/"_s : piece + u'/';
        if (piece.isEmpty())
            continue;
        const QByteArray path = QFile::encodeName(built);
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            throw MCPBridge::BridgeError::syscall(u"mkdir"_s, errno);
    }
}

std::chrono::steady_clock::time_point now()
{
    return std::chrono::steady_clock::now();
}

} // namespace

struct MCPBridgeListener::Core : std::enable_shared_from_this<Core> {
    struct ConnectionState {
        MCPBridge::LineBuffer buffer;
        std::optional<MCPPeerVerdict> peer;
        bool declaredNoted = false;
        std::optional<std::chrono::steady_clock::time_point> waitDeadline;
    };

    Options options;
    MCPClientRegistry *registry = nullptr;

    // The listener's state: the socket, the connections, the backend.
    std::mutex stateLock;
    int listenFD = -1;
    int wakeFD = -1; // tells the accept thread of the open socket to end
    QSet<int> connections;
    QHash<int, QString> clientKeys;
    std::shared_ptr<const Backend> backend;
    QString serverVersion = u"0"_s;
    // The accept and connection threads still running; the listener's end waits for them.
    int threads = 0;
    std::condition_variable threadEnded;

    // What others read without the state lock.
    mutable std::mutex statusLock;
    Status status;
    int connectionCount = 0;
    QSet<QString> connectedKeys;
    qint64 generation = 0;

    std::mutex ownerLock;
    QPointer<MCPBridgeListener> owner;

    QString socketPath() const { return QDir(options.socketFolder).filePath(u"mcp.sock"_s); }
    QString lockPath() const { return QDir(options.socketFolder).filePath(u"mcp.lock"_s); }

    // Runs `signal` on the owner's thread, unless the owner is gone.
    void toOwner(std::function<void(MCPBridgeListener &)> signal)
    {
        std::lock_guard guard(ownerLock);
        if (MCPBridgeListener *listener = owner.data()) {
            QPointer<MCPBridgeListener> target(listener);
            QMetaObject::invokeMethod(
                listener, [target, signal = std::move(signal)] { if (target) signal(*target); }, Qt::QueuedConnection);
        }
    }

    void setStatus(Status next)
    {
        std::lock_guard guard(statusLock);
        status = std::move(next);
    }

    void publishStatus()
    {
        Status current;
        {
            std::lock_guard guard(statusLock);
            current = status;
        }
        toOwner([current](MCPBridgeListener &listener) { Q_EMIT listener.statusDidChange(current); });
    }

    // With the state lock held.
    void publishConnectionCountLocked()
    {
        const int count = int(connections.size());
        QSet<QString> keys;
        for (const QString &key : std::as_const(clientKeys))
            keys.insert(key);
        {
            std::lock_guard guard(statusLock);
            connectionCount = count;
            connectedKeys = keys;
        }
        toOwner([count](MCPBridgeListener &listener) { Q_EMIT listener.connectionCountDidChange(count); });
    }

    // ---- Start-up and tear-down (state lock held) ----------------------------------------------

    void openSocket()
    {
        const QString path = socketPath();
        log(u"подъём начат, путь="_s + path);
        int lockFD = -1;
        const auto releaseLock = [&] {
            if (lockFD >= 0) {
                ::flock(lockFD, LOCK_UN);
                ::close(lockFD);
                lockFD = -1;
            }
        };
        try {
            makeFolder(options.socketFolder);
            lockFD = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lockFD < 0)
                log(u"не удалось открыть "_s + lockPath() + u" — биндимся без блокировки"_s);
            else
                ::flock(lockFD, LOCK_EX);

            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
                bool alive = false;
                try {
                    ::close(MCPBridge::connect(path));
                    alive = true;
                } catch (const MCPBridge::BridgeError &) {
                }
                if (alive) {
                    log(u"ЗАНЯТ живым владельцем, не биндимся: "_s + path);
                    setStatus(Status::ownedByAnotherCopy(path));
                    releaseLock();
                    return;
                }
                ::unlink(QFile::encodeName(path).constData());
            }

            const sockaddr_un address = MCPBridge::socketAddress(path);
            const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (descriptor < 0)
                throw MCPBridge::BridgeError::syscall(u"socket"_s, errno);
            // The process's file-mode mask is left alone (other threads create files meanwhile):
            // the socket's own mode decides the mode of its file, the folder is owner-only, and
            // the file is set to 0600 right after the bind as well.
            ::fchmod(descriptor, 0600);
            if (::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), MCPBridge::addressLength(address)) != 0) {
                const int error = errno;
                ::close(descriptor);
                throw MCPBridge::BridgeError::syscall(u"bind"_s, error);
            }
            ::chmod(QFile::encodeName(path).constData(), 0600);
            if (::listen(descriptor, backlog) != 0) {
                const int error = errno;
                ::close(descriptor);
                ::unlink(QFile::encodeName(path).constData());
                throw MCPBridge::BridgeError::syscall(u"listen"_s, error);
            }
            listenFD = descriptor;
            wakeFD = ::eventfd(0, EFD_CLOEXEC);
            ++threads;
            std::thread([core = shared_from_this(), descriptor, wake = wakeFD] {
                core->acceptLoop(descriptor, wake);
                core->threadDone();
            }).detach();
            log(u"СЛУШАЮ "_s + path);
            setStatus(Status::listening(path));
        } catch (const Error &error) {
            log(u"ПРОВАЛ подъёма: "_s + error.message());
            setStatus(Status::failed(error.message()));
        }
        releaseLock();
    }

    void tearDown(Status next)
    {
        {
            std::lock_guard guard(statusLock);
            ++generation;
        }
        if (listenFD >= 0) {
            ::unlink(QFile::encodeName(socketPath()).constData());
            const quint64 one = 1;
            if (::write(wakeFD, &one, sizeof one) < 0) {
                // The accept thread also ends when it next finds the socket replaced.
            }
            listenFD = -1;
            wakeFD = -1;
        }
        for (const int descriptor : std::as_const(connections))
            ::shutdown(descriptor, SHUT_RDWR);
        if (next.kind == Status::Kind::stopped)
            backend.reset();
        setStatus(std::move(next));
    }

    void threadDone()
    {
        std::lock_guard guard(stateLock);
        --threads;
        threadEnded.notify_all();
    }

    // ---- Accepting (its own thread) ------------------------------------------------------------

    void acceptLoop(int descriptor, int wake)
    {
        for (;;) {
            pollfd watched[2] = {{descriptor, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0 && errno != EINTR)
                break;
            if (watched[1].revents != 0)
                break;
            if (watched[0].revents == 0)
                continue;
            const std::optional<int> pause = acceptPending(descriptor);
            if (!pause)
                continue;
            if (*pause < 0)
                break;
            // Out of descriptors or memory for a moment: wait, unless the listener is stopped.
            pollfd stopped{wake, POLLIN, 0};
            if (::poll(&stopped, 1, int(options.acceptPause.count())) > 0)
                break;
        }
        ::close(descriptor);
        ::close(wake);
    }

    // Takes every pending connection. None: go on; a pause in ms; -1: this socket is done.
    std::optional<int> acceptPending(int descriptor)
    {
        std::lock_guard guard(stateLock);
        if (listenFD != descriptor)
            return -1;
        for (;;) {
            const int accepted = ::accept4(descriptor, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0) {
                const int error = errno;
                if (error == EINTR || error == ECONNABORTED)
                    continue;
                if (error == EAGAIN || error == EWOULDBLOCK)
                    return std::nullopt;
                if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                    log(u"accept: не хватает ресурсов (errno=%1) — пауза перед следующим"_s.arg(error));
                    return int(options.acceptPause.count());
                }
                log(u"accept провалился (errno=%1) — снимаю слушателя"_s.arg(error));
                tearDown(Status::failed(u"accept: errno %1"_s.arg(error)));
                publishStatus();
                return -1;
            }
            if (connections.size() < maxConnections) {
                connections.insert(accepted);
                log(u"принято соединение: активных %1"_s.arg(connections.size()));
                publishConnectionCountLocked();
                ++threads;
                std::thread([core = shared_from_this(), accepted] {
                    core->serve(accepted);
                    core->threadDone();
                }).detach();
                continue;
            }
            log(u"отклонено соединение: уже %1 активных"_s.arg(connections.size()));
            ::fcntl(accepted, F_SETFL, ::fcntl(accepted, F_GETFL) | O_NONBLOCK);
            const QByteArray line = refusalLine + '\n';
            if (::send(accepted, line.constData(), size_t(line.size()), MSG_NOSIGNAL) < 0) {
                // One attempt only: the newcomer is closed either way.
            }
            ::close(accepted);
        }
    }

    // ---- One connection (its own thread) -------------------------------------------------------

    void serve(int descriptor)
    {
        ConnectionState state;
        checkPeer(descriptor, state);
        QByteArray chunk(readSize, Qt::Uninitialized);
        for (bool open = true; open;) {
            const ssize_t count = ::read(descriptor, chunk.data(), size_t(chunk.size()));
            if (count == 0)
                break;
            if (count < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                break;
            }
            const QStringList lines = state.buffer.append(QByteArray(chunk.constData(), count));
            for (const QString &line : lines) {
                noteDeclaredName(line, state);
                const std::optional<QString> reply = handleLine(line, state);
                if (!reply)
                    continue;
                try {
                    MCPBridge::writeLine(descriptor, *reply);
                } catch (const MCPBridge::BridgeError &) {
                    open = false;
                    break;
                }
            }
            if (state.buffer.overflowed())
                break;
        }
        removeConnection(descriptor);
    }

    void checkPeer(int descriptor, ConnectionState &state)
    {
        state.peer = MCPPeerVerdict::evaluate(descriptor, options.bridgeExecutable);
        logVerdict(*state.peer);
        if (const MCPClientIdentity *identity = state.peer->client()) {
            std::lock_guard guard(stateLock);
            if (connections.contains(descriptor)) {
                clientKeys.insert(descriptor, identity->key);
                publishConnectionCountLocked();
            }
        }
    }

    void logVerdict(const MCPPeerVerdict &verdict)
    {
        QString decision;
        if (const MCPClientIdentity *identity = verdict.client()) {
            if (AppSettings::mcpRequireClientApproval()) {
                switch (registry->access(*identity, Date::now()).kind) {
                case MCPClientRegistry::Access::Kind::pending:
                    decision = u"НОВЫЙ — ждёт разрешения"_s;
                    break;
                case MCPClientRegistry::Access::Kind::denied:
                    decision = u"отклонён"_s;
                    break;
                case MCPClientRegistry::Access::Kind::allowed:
                    decision = u"разрешён"_s;
                    break;
                }
            } else {
                decision = u"проверка разрешений выключена"_s;
            }
        }
        log(verdictLine(verdict, decision));
    }

    void noteDeclaredName(const QString &line, ConnectionState &state)
    {
        if (state.declaredNoted || !state.peer || !line.contains(u"\"initialize\""_s))
            return;
        const MCPClientIdentity *identity = state.peer->client();
        if (!identity)
            return;
        if (const std::optional<QString> name = MCPServer::declaredClientName(line)) {
            state.declaredNoted = true;
            registry->noteDeclaredName(*name, identity->key);
        }
    }

    std::optional<QString> handleLine(const QString &line, ConnectionState &state)
    {
        std::shared_ptr<const Backend> current;
        QString version;
        {
            std::lock_guard guard(stateLock);
            current = backend;
            version = serverVersion;
        }
        if (!current)
            return MCPServer::refuseLine(line, -32603, serverOffMessage);
        const auto deadline = state.waitDeadline.value_or(now() + options.admissionBudget);
        qint64 startGeneration = 0;
        {
            std::lock_guard guard(statusLock);
            startGeneration = generation;
        }
        MCPServer::LineContext context;
        context.tools = current->toolList ? current->toolList() : nlohmann::json::array();
        context.serverVersion = version;
        context.runTool = current->runTool;
        const std::optional<MCPPeerVerdict> peer = state.peer;
        context.gate = [this, peer, deadline, startGeneration] {
            return MCPClientRegistry::gate(peer, AppSettings::mcpRequireClientApproval(),
                                           [&](const MCPClientIdentity &identity) {
                                               return waitForDecision(identity, deadline, startGeneration);
                                           });
        };
        std::optional<QString> reply = MCPServer::replyToLine(line, context);
        const MCPClientIdentity *identity = state.peer ? state.peer->client() : nullptr;
        if (identity && registry->isUndecided(identity->key))
            state.waitDeadline = deadline;
        else
            state.waitDeadline.reset();
        return reply;
    }

    MCPClientRegistry::Access waitForDecision(const MCPClientIdentity &identity,
                                              std::chrono::steady_clock::time_point deadline, qint64 startGeneration)
    {
        MCPClientRegistry::Access access = registry->currentAccess(identity);
        while (access.kind == MCPClientRegistry::Access::Kind::pending) {
            if (!AppSettings::mcpRequireClientApproval())
                return {MCPClientRegistry::Access::Kind::allowed, std::nullopt};
            bool sameStart = false;
            {
                std::lock_guard guard(statusLock);
                sameStart = generation == startGeneration;
            }
            if (!AppSettings::mcpServerEnabled() || !sameStart || now() >= deadline)
                return access;
            std::this_thread::sleep_for(options.admissionPoll);
            access = registry->currentAccess(identity);
        }
        return access;
    }

    void removeConnection(int descriptor)
    {
        std::lock_guard guard(stateLock);
        connections.remove(descriptor);
        clientKeys.remove(descriptor);
        ::close(descriptor);
        log(u"закрыто соединение: активных %1"_s.arg(connections.size()));
        publishConnectionCountLocked();
    }
};

QString MCPBridgeListener::Status::text() const
{
    switch (kind) {
    case Kind::listening:
        return u"Слушает: "_s + payload;
    case Kind::ownedByAnotherCopy:
        return u"Адрес занят другой копией Sayloom — обслуживает она. Закройте лишнюю копию и перезапустите это приложение"_s;
    case Kind::failed:
        return u"Не удалось запустить: "_s + payload;
    case Kind::stopped:
        break;
    }
    return u"Выключен"_s;
}

MCPBridgeListener::MCPBridgeListener(Options options, QObject *parent)
    : QObject(parent), m_core(std::make_shared<Core>())
{
    m_core->registry = options.registry ? options.registry : &MCPClientRegistry::shared();
    m_core->options = std::move(options);
    m_core->owner = this;
}

MCPBridgeListener::~MCPBridgeListener()
{
    stop();
    // Every connection was shut down: its thread ends once a line it is handling has its answer
    // (a tool that needs this thread's event loop would never answer, so the application's own
    // listener is never destroyed while it serves).
    {
        std::unique_lock guard(m_core->stateLock);
        m_core->threadEnded.wait(guard, [this] { return m_core->threads == 0; });
    }
    std::lock_guard guard(m_core->ownerLock);
    m_core->owner = nullptr;
}

MCPBridgeListener &MCPBridgeListener::shared()
{
    static MCPBridgeListener *listener = [] {
        Options options;
        options.socketFolder = AppSettings::runtimeDirectory();
        options.bridgeExecutable = MCPPeerVerdict::ownExecutable();
        return new MCPBridgeListener(options);
    }();
    return *listener;
}

void MCPBridgeListener::start(std::shared_ptr<const Backend> backend, const QString &serverVersion)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::lock_guard guard(m_core->stateLock);
    m_core->backend = std::move(backend);
    m_core->serverVersion = serverVersion.isEmpty() ? u"0"_s : serverVersion;
    if (m_core->listenFD >= 0) {
        log(u"старт пропущен: уже слушаем (fd=%1)"_s.arg(m_core->listenFD));
        return;
    }
    m_core->openSocket();
    m_core->publishStatus();
}

void MCPBridgeListener::stop()
{
    std::lock_guard guard(m_core->stateLock);
    m_core->tearDown(Status{});
    m_core->publishStatus();
}

MCPBridgeListener::Status MCPBridgeListener::status() const
{
    std::lock_guard guard(m_core->statusLock);
    return m_core->status;
}

int MCPBridgeListener::connectionCount() const
{
    std::lock_guard guard(m_core->statusLock);
    return m_core->connectionCount;
}

QSet<QString> MCPBridgeListener::connectedKeys() const
{
    std::lock_guard guard(m_core->statusLock);
    return m_core->connectedKeys;
}

QString MCPBridgeListener::socketPath() const
{
    return m_core->socketPath();
}

QString MCPBridgeListener::lockPath() const
{
    return m_core->lockPath();
}

void MCPBridgeListener::log(const QString &message)
{
    MCPLog::append(message);
}

QString MCPBridgeListener::verdictLine(const MCPPeerVerdict &verdict, const QString &decision)
{
    if (const auto *notBridge = std::get_if<MCPPeerVerdict::NotBridge>(&verdict.value))
        return u"соединение НЕ от моста: "_s + notBridge->reason;
    if (const auto *unidentified = std::get_if<MCPPeerVerdict::Unidentified>(&verdict.value))
        return u"клиент не опознан: "_s + unidentified->reason;
    const MCPClientIdentity &identity = std::get<MCPPeerVerdict::Client>(verdict.value).identity;
    QString line = u"клиент «"_s + identity.displayName + u"» ("_s + identity.executablePath;
    if (identity.script)
        line += u", скрипт "_s + *identity.script;
    if (!identity.wrappers.isEmpty())
        line += u" через "_s + identity.wrappers.join(u" → "_s);
    return line + u"): "_s + decision + u" ["_s + identity.key + u']';
}

} // namespace sayloom
