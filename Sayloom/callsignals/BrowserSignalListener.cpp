#include "callsignals/BrowserSignalListener.h"

#include "callsignals/BrowserSignalReceiver.h"
#include "callsignals/NativeHostInstaller.h"
#include "capture/CaptureClock.h"
#include "framing/BridgeLineReader.h"
#include "localsocket/MCPBridge.h"
#include "protocol/BridgeMessages.h"
#include "protocol/BrowserBridge.h"
#include "storage/BackupFolderLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sayloom {

namespace {

constexpr qsizetype readBufferBytes = 16384;
constexpr int listenBacklog = BrowserSignalListener::maxConnections;
// How long a start tries the setup lock that another copy holds before it gives up.
constexpr double setupLockPatienceSeconds = 3.0;
// How long accepting rests after the system ran out of descriptors or memory.
constexpr std::chrono::milliseconds acceptPause{250};

QString systemText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// Creates the data folder owner-only (its parents as usual); an existing folder keeps its mode.
// False with errno set when it cannot be made.
bool ensurePrivateFolder(const QString &folder)
{
    QDir().mkpath(QFileInfo(folder).path());
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

bool isTransientAcceptError(int errorNumber)
{
    return errorNumber == EMFILE || errorNumber == ENFILE || errorNumber == ENOBUFS || errorNumber == ENOMEM;
}

} // namespace

// The listener's side that lives on its own thread: the socket, the setup lock and the
// connection table are touched only there.
class BrowserSignalEngine : public QObject {
public:
    BrowserSignalEngine(BrowserSignalListener *listener, BrowserSignalListener::Options options)
        : m_listener(listener), m_options(std::move(options))
    {
    }

    void open();
    void shutDown(const BrowserSignalListener::State &state);
    void broadcastRecording(bool on);
    void setReceiver(std::shared_ptr<BrowserSignalReceiver> receiver) { m_receiver = std::move(receiver); }
    // Closes everything at once, for the listener's destruction.
    void tearDown();

private:
    struct Connection {
        int descriptor = -1;
        int number = 0;
        std::optional<QString> browser;
        QSocketNotifier *notifier = nullptr;
        BridgeLineReader lineReader{BrowserBridge::maxMessageBytes};
        bool cancelled = false;
    };

    QString socketPath() const { return BrowserBridge::socketPath(m_options.dataDir); }
    bool takeSetupLock(QString &failure);
    void releaseSetupLock();
    std::optional<QString> openSocket();
    void acceptPending();
    void admit(int descriptor);
    void readFrom(int descriptor);
    void handleLine(Connection &connection, const QByteArray &line, double hostSeconds, bool &stopReading);
    // Writes one line; a failure cancels the connection.
    void send(Connection &connection, const QByteArray &line);
    void endConnection(int descriptor);
    void publishConnectionCount();

    BrowserSignalListener *const m_listener;
    const BrowserSignalListener::Options m_options;
    int m_listenDescriptor = -1;
    QSocketNotifier *m_acceptNotifier = nullptr;
    std::unique_ptr<BackupFolderLock> m_setupLock;
    std::map<int, std::unique_ptr<Connection>> m_connections;
    int m_nextConnectionID = 0;
    std::shared_ptr<BrowserSignalReceiver> m_receiver;
};

bool BrowserSignalEngine::takeSetupLock(QString &failure)
{
    ensurePrivateFolder(m_options.dataDir); // a failure shows in the socket steps
    const QString path = BrowserBridge::lockPath(m_options.dataDir);
    // Another copy holds it only for the few steps of its own start; one that keeps it longer
    // must not freeze this listener.
    m_setupLock = BackupFolderLock::acquireFile(path, setupLockPatienceSeconds, 0600);
    if (m_setupLock)
        return true;
    // A lock file that cannot be opened at all: the socket steps still work, only less guarded.
    if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0)
        return true;
    failure = QStringLiteral("файл «browser.lock» больше трёх секунд занят другой копией Sayloom.");
    return false;
}

void BrowserSignalEngine::releaseSetupLock()
{
    m_setupLock.reset();
}

void BrowserSignalEngine::open()
{
    if (m_listenDescriptor >= 0)
        return;
    QString lockFailure;
    if (!takeSetupLock(lockFailure)) {
        m_listener->changeStatus([&](auto &status) { status.state = BrowserSignalListener::State::failed(lockFailure); });
        return;
    }
    const std::optional<QString> failure = openSocket();
    releaseSetupLock();
    m_listener->changeStatus([&](auto &status) {
        if (!failure)
            status.state.kind = m_listenDescriptor >= 0 ? BrowserSignalListener::State::Kind::listening
                                                        : BrowserSignalListener::State::Kind::ownedByAnotherCopy;
        else
            status.state = BrowserSignalListener::State::failed(*failure);
    });
}

// The socket steps under the setup lock: none on success (listening, or another copy serves the
// socket when no descriptor is open afterwards), else the failure's text.
std::optional<QString> BrowserSignalEngine::openSocket()
{
    const QString path = socketPath();
    // The socket is made in a folder only we may enter.
    if (!ensurePrivateFolder(m_options.dataDir))
        return systemText(errno);

    struct stat existing {};
    if (::lstat(QFile::encodeName(path).constData(), &existing) == 0) {
        try {
            ::close(MCPBridge::connect(path));
            return std::nullopt; // another copy answers: it serves the socket
        } catch (const MCPBridge::BridgeError &) {
            ::unlink(QFile::encodeName(path).constData()); // a leftover of a copy that is gone
        }
    }

    sockaddr_un address{};
    try {
        address = MCPBridge::socketAddress(path);
    } catch (const MCPBridge::BridgeError &error) {
        return error.message();
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return MCPBridge::BridgeError::syscall(QStringLiteral("socket"), errno).message();
    // Bound inside the private folder, then narrowed to the owner: the process-wide file mask
    // stays untouched.
    if (::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), MCPBridge::addressLength(address)) != 0) {
        const int error = errno;
        ::close(descriptor);
        return MCPBridge::BridgeError::syscall(QStringLiteral("bind"), error).message();
    }
    const auto failAfterBind = [&](const QString &call) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(address.sun_path);
        return MCPBridge::BridgeError::syscall(call, error).message();
    };
    if (::chmod(address.sun_path, 0600) != 0)
        return failAfterBind(QStringLiteral("chmod"));
    if (::listen(descriptor, listenBacklog) != 0)
        return failAfterBind(QStringLiteral("listen"));

    m_listenDescriptor = descriptor;
    m_acceptNotifier = new QSocketNotifier(qintptr(descriptor), QSocketNotifier::Read, this);
    QObject::connect(m_acceptNotifier, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    return std::nullopt;
}

void BrowserSignalEngine::acceptPending()
{
    for (;;) {
        const int descriptor = ::accept4(m_listenDescriptor, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            if (isTransientAcceptError(error)) {
                // Out of descriptors or memory for now: rest a moment instead of giving up.
                m_acceptNotifier->setEnabled(false);
                QTimer::singleShot(acceptPause, this, [this, notifier = m_acceptNotifier] {
                    if (m_acceptNotifier == notifier)
                        m_acceptNotifier->setEnabled(true);
                });
                return;
            }
            shutDown(BrowserSignalListener::State::failed(QStringLiteral("accept: errno ") + QString::number(error)));
            return;
        }
        if (int(m_connections.size()) >= BrowserSignalListener::maxConnections) {
            ::close(descriptor);
            continue;
        }
        admit(descriptor);
    }
}

void BrowserSignalEngine::admit(int descriptor)
{
    const int number = ++m_nextConnectionID;
    const BrowserPeerCheck::Verdict verdict = BrowserPeerCheck::verdict(descriptor, m_options.hostProgramPath);
    if (const auto *refused = std::get_if<BrowserPeerCheck::Verdict::Refused>(&verdict.outcome)) {
        m_listener->changeStatus([&](auto &status) { status.lastRefusal = refused->reason; });
        try {
            MCPBridge::writeAll(descriptor, BridgeOutbound::refused().json() + '\n');
        } catch (const MCPBridge::BridgeError &) {
            // The peer may be gone already; it is closed either way.
        }
        ::close(descriptor);
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->descriptor = descriptor;
    connection->number = number;
    connection->browser = std::get<BrowserPeerCheck::Verdict::Host>(verdict.outcome).browser;
    connection->notifier = new QSocketNotifier(qintptr(descriptor), QSocketNotifier::Read, this);
    QObject::connect(connection->notifier, &QSocketNotifier::activated, this, [this, descriptor] { readFrom(descriptor); });
    m_connections[descriptor] = std::move(connection);
    publishConnectionCount();
}

void BrowserSignalEngine::readFrom(int descriptor)
{
    const auto found = m_connections.find(descriptor);
    if (found == m_connections.end())
        return;
    Connection &connection = *found->second;
    QByteArray buffer(readBufferBytes, Qt::Uninitialized);
    const ssize_t count = ::recv(descriptor, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT);
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (count <= 0) {
        endConnection(descriptor);
        return;
    }
    const double hostSeconds = CaptureClock::monotonicSeconds();
    bool stopReading = false;
    for (const QByteArray &line : connection.lineReader.append(QByteArray(buffer.constData(), count))) {
        handleLine(connection, line, hostSeconds, stopReading);
        if (stopReading)
            break;
    }
    if (connection.lineReader.overflowed() || connection.cancelled)
        endConnection(descriptor);
}

void BrowserSignalEngine::handleLine(Connection &connection, const QByteArray &line, double hostSeconds, bool &stopReading)
{
    const std::optional<BridgeInbound> message = BridgeInbound::decode(line);
    if (!message)
        return;
    if (message->kind != u"hello") {
        if (m_receiver)
            m_receiver->receiveBridgeMessage(*message, connection.number, connection.browser, hostSeconds);
        return;
    }
    if (message->v != BrowserBridge::protocolVersion) {
        if (!connection.cancelled)
            send(connection, BridgeOutbound::incompatible(BrowserBridge::protocolVersion).json());
        connection.cancelled = true;
        stopReading = true;
        return;
    }
    m_listener->changeStatus([&](auto &status) {
        status.lastHello[connection.browser.value_or(QStringLiteral("unknown"))] = Date::now();
        if (message->ext)
            status.lastExtensionVersion = *message->ext;
    });
    if (!connection.cancelled)
        send(connection, BridgeOutbound::recording(m_listener->recordingOn()).json());
}

void BrowserSignalEngine::send(Connection &connection, const QByteArray &line)
{
    try {
        MCPBridge::writeAll(connection.descriptor, line + '\n');
    } catch (const MCPBridge::BridgeError &) {
        // Gone, or not reading for too long: the connection ends.
        connection.cancelled = true;
    }
}

void BrowserSignalEngine::endConnection(int descriptor)
{
    const auto found = m_connections.find(descriptor);
    if (found == m_connections.end())
        return;
    std::unique_ptr<Connection> connection = std::move(found->second);
    m_connections.erase(found);
    delete connection->notifier;
    ::close(descriptor);
    if (m_receiver)
        m_receiver->connectionClosed(connection->number, CaptureClock::monotonicSeconds());
    publishConnectionCount();
}

void BrowserSignalEngine::publishConnectionCount()
{
    const int count = int(m_connections.size());
    m_listener->changeStatus([count](auto &status) { status.connections = count; });
}

void BrowserSignalEngine::broadcastRecording(bool on)
{
    const QByteArray line = BridgeOutbound::recording(on).json();
    QList<int> failed;
    for (auto &[descriptor, connection] : m_connections) {
        if (connection->cancelled)
            continue;
        send(*connection, line);
        if (connection->cancelled)
            failed.append(descriptor);
    }
    for (int descriptor : failed)
        endConnection(descriptor);
}

void BrowserSignalEngine::shutDown(const BrowserSignalListener::State &state)
{
    if (m_acceptNotifier) {
        delete m_acceptNotifier;
        m_acceptNotifier = nullptr;
    }
    if (m_listenDescriptor >= 0) {
        ::close(m_listenDescriptor);
        ::unlink(QFile::encodeName(socketPath()).constData());
        m_listenDescriptor = -1;
    }
    // Each connection then reads the end of its stream and ends through its own notifier.
    for (auto &[descriptor, connection] : m_connections)
        ::shutdown(descriptor, SHUT_RDWR);
    m_listener->changeStatus([&](auto &status) { status.state = state; });
}

void BrowserSignalEngine::tearDown()
{
    shutDown(BrowserSignalListener::State{});
    while (!m_connections.empty())
        endConnection(m_connections.begin()->first);
}

// ---- BrowserSignalListener -----------------------------------------------------------------------

BrowserSignalListener::BrowserSignalListener(Options options, QObject *parent) : QObject(parent)
{
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("sayloom.browser-listener"));
    m_engine = new BrowserSignalEngine(this, std::move(options));
    m_engine->moveToThread(m_thread);
    m_thread->start();
}

BrowserSignalListener::~BrowserSignalListener()
{
    QMetaObject::invokeMethod(m_engine, [engine = m_engine] { engine->tearDown(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_engine;
    delete m_thread;
}

BrowserSignalListener &BrowserSignalListener::shared()
{
    // Lives for the whole process (its thread with it): never destroyed at exit.
    static BrowserSignalListener *listener =
        new BrowserSignalListener({BrowserBridge::defaultDataDir(), NativeHostInstaller::hostProgramPath()});
    return *listener;
}

void BrowserSignalListener::start()
{
    QMetaObject::invokeMethod(m_engine, [engine = m_engine] { engine->open(); }, Qt::QueuedConnection);
}

void BrowserSignalListener::stop()
{
    QMetaObject::invokeMethod(m_engine, [engine = m_engine] { engine->shutDown(State{}); }, Qt::QueuedConnection);
}

void BrowserSignalListener::setRecording(bool on)
{
    {
        std::lock_guard guard(m_statusLock);
        m_recordingOn = on;
    }
    QMetaObject::invokeMethod(m_engine, [engine = m_engine, on] { engine->broadcastRecording(on); }, Qt::QueuedConnection);
}

void BrowserSignalListener::setReceiver(std::shared_ptr<BrowserSignalReceiver> receiver)
{
    QMetaObject::invokeMethod(
        m_engine, [engine = m_engine, receiver = std::move(receiver)] { engine->setReceiver(receiver); },
        Qt::QueuedConnection);
}

BrowserSignalListener::Status BrowserSignalListener::status() const
{
    std::lock_guard guard(m_statusLock);
    return m_status;
}

bool BrowserSignalListener::recordingOn() const
{
    std::lock_guard guard(m_statusLock);
    return m_recordingOn;
}

void BrowserSignalListener::changeStatus(const std::function<void(Status &)> &change)
{
    bool changed = false;
    {
        std::lock_guard guard(m_statusLock);
        const Status before = m_status;
        change(m_status);
        changed = !(m_status == before);
    }
    if (changed)
        QMetaObject::invokeMethod(this, [this] { Q_EMIT statusDidChange(); }, Qt::QueuedConnection);
}

} // namespace sayloom
