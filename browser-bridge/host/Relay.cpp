#include "host/Relay.h"

#include "framing/BridgeLineReader.h"
#include "framing/BridgeSocket.h"
#include "framing/NativeMessagingFrame.h"
#include "protocol/BridgeMessages.h"
#include "protocol/BrowserBridge.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace sayloom {

namespace {

constexpr qsizetype inputBufferBytes = 65536;
constexpr qsizetype socketBufferBytes = 16384;

} // namespace

void logBridgeLine(const QString &text)
{
    const QByteArray line = "[SayloomBrowserBridge] " + text.toUtf8() + '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
}

bool Relay::Connection::writeLine(const QByteArray &payload)
{
    std::lock_guard guard(writeLock);
    if (closed)
        return false;
    try {
        BridgeSocket::writeAll(payload + '\n', descriptor);
        return true;
    } catch (const BridgeSocket::Failure &) {
        return false;
    }
}

void Relay::Connection::close()
{
    std::lock_guard guard(writeLock);
    if (closed)
        return;
    closed = true;
    ::close(descriptor);
}

Relay::Relay(QString socketPath, double reconnectIntervalSeconds)
    : m_socketPath(std::move(socketPath)), m_reconnectInterval(reconnectIntervalSeconds)
{
}

QString Relay::socketPathFromEnvironment()
{
    const QByteArray name = BrowserBridge::socketVariable.toLatin1();
    if (qEnvironmentVariableIsSet(name.constData()))
        return qEnvironmentVariable(name.constData());
    return BrowserBridge::socketPath(BrowserBridge::defaultDataDir());
}

void Relay::exitProcess()
{
    // Other threads may be inside a write: end without running destructors under them.
    ::_exit(0);
}

void Relay::run()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::thread([this] { reconnectLoop(); }).detach();

    NativeMessagingFrame::Reader frameReader(BrowserBridge::maxMessageBytes);
    QByteArray buffer(inputBufferBytes, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer.data(), size_t(buffer.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        for (const QByteArray &payload : frameReader.append(QByteArray(buffer.constData(), count)))
            handlePayload(payload);
        if (frameReader.overflowed()) {
            logBridgeLine(QStringLiteral("слишком большое сообщение от браузера — выхожу"));
            break;
        }
    }

    {
        // The host is leaving, not losing the application: its reader ends without a word.
        std::lock_guard guard(m_lock);
        if (m_connection) {
            ::shutdown(m_connection->descriptor, SHUT_RDWR);
            m_connection.reset();
        }
    }
    exitProcess();
}

void Relay::handlePayload(const QByteArray &payload)
{
    // A message is one line on the socket: a payload with a line feed would become two.
    if (payload.contains('\n'))
        return;
    const std::optional<BridgeInbound> message = BridgeInbound::decode(payload);
    if (!message)
        return;
    if (message->v != BrowserBridge::protocolVersion) {
        sendToBrowser(BridgeOutbound::incompatible(BrowserBridge::protocolVersion).json());
        exitProcess();
    }

    std::shared_ptr<Connection> connection;
    {
        std::lock_guard guard(m_lock);
        if (message->kind == u"hello") {
            m_hello = payload;
        } else if (message->kind == u"session-start") {
            m_sessionStart = payload;
            m_inCall = true;
        } else if (message->kind == u"health") {
            m_health = payload;
        } else if (message->kind == u"session-end") {
            m_sessionStart.reset();
            m_health.reset();
            m_inCall = false;
        }
        if (connectIfNeeded())
            connection = m_connection;
        else if (message->kind == u"session-start")
            logBridgeLine(QStringLiteral("звонок начался, а Sayloom не отвечает — пробую подключиться каждые %1 с")
                              .arg(m_reconnectInterval));
    }
    // Not connected: the message is dropped (the remembered kinds come with the next connection).
    if (connection && !connection->writeLine(payload))
        endConnection(connection);
}

bool Relay::connectIfNeeded()
{
    if (m_connection)
        return true;
    int descriptor = -1;
    try {
        descriptor = BridgeSocket::connect(m_socketPath);
    } catch (const BridgeSocket::Failure &) {
        tellAppDownOnce();
        return false;
    }
    auto connection = std::make_shared<Connection>();
    connection->descriptor = descriptor;
    connection->generation = ++m_socketGeneration;
    m_toldAppDown = false;

    for (const std::optional<QByteArray> *remembered : {&m_hello, &m_sessionStart, &m_health}) {
        if (*remembered && !connection->writeLine(**remembered)) {
            connection->close();
            return false;
        }
    }
    m_connection = connection;
    std::thread([this, connection] { socketReaderLoop(connection); }).detach();
    logBridgeLine(QStringLiteral("подключился к Sayloom"));
    return true;
}

void Relay::endConnection(const std::shared_ptr<Connection> &connection)
{
    // A failed write ends the connection. Its reader thread still relays what the application had
    // sent before it went (a refusal, say), then sees the end and tells the browser it is gone.
    std::lock_guard guard(m_lock);
    if (m_connection == connection)
        ::shutdown(connection->descriptor, SHUT_RDWR);
}

void Relay::connectionLost(const std::shared_ptr<Connection> &connection)
{
    std::lock_guard guard(m_lock);
    if (m_connection != connection)
        return; // an earlier connection, or one already handled
    ::shutdown(connection->descriptor, SHUT_RDWR);
    m_connection.reset();
    logBridgeLine(QStringLiteral("связь с Sayloom потеряна"));
    tellAppDownOnce();
}

void Relay::tellAppDownOnce()
{
    if (m_toldAppDown)
        return;
    m_toldAppDown = true;
    sendToBrowser(BridgeOutbound::appDown().json());
}

void Relay::sendToBrowser(const QByteArray &bytes)
{
    const std::optional<QByteArray> frame = NativeMessagingFrame::encode(bytes);
    if (!frame)
        return;
    std::lock_guard guard(m_stdoutLock);
    try {
        // Standard output is the browser's pipe: no time limit, as long as the browser lives.
        MCPBridge::writeAll(STDOUT_FILENO, *frame, std::chrono::hours(24 * 365));
    } catch (const MCPBridge::BridgeError &) {
        exitProcess(); // the extension has gone
    }
}

void Relay::reconnectLoop()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::duration<double>(m_reconnectInterval));
        std::lock_guard guard(m_lock);
        if (!m_connection && m_inCall)
            connectIfNeeded();
    }
}

void Relay::socketReaderLoop(std::shared_ptr<Connection> connection)
{
    BridgeLineReader lineReader(BrowserBridge::maxMessageBytes);
    QByteArray buffer(socketBufferBytes, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(connection->descriptor, buffer.data(), size_t(buffer.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        for (const QByteArray &line : lineReader.append(QByteArray(buffer.constData(), count))) {
            sendToBrowser(line);
            const std::optional<BridgeInbound> message = BridgeInbound::decode(line);
            if (message && message->kind == u"incompatible") {
                logBridgeLine(QStringLiteral("Sayloom ждёт другую версию протокола — выхожу, браузер запустит новый хост"));
                exitProcess();
            }
        }
        if (lineReader.overflowed())
            break;
    }
    connectionLost(connection);
    connection->close();
}

} // namespace sayloom
