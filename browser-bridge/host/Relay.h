#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace sayloom {

// The browser host program's state: it relays between the browser extension (native-messaging
// frames on standard input and output) and the application's socket (one JSON text per line),
// passing bytes unchanged. It remembers the latest "hello", "session-start" and "health" and
// sends them again on every new connection, connects when a message arrives and, while a call is
// on, every few seconds, and tells the extension once when the application cannot be reached.
//
// Threads: the input loop (the caller of `run`), one reconnect thread, one reader thread per
// connection. Locks are taken in the order `m_lock`, then a connection's write lock, then
// `m_stdoutLock`.
class Relay {
public:
    explicit Relay(QString socketPath, double reconnectIntervalSeconds = 5.0);

    // The socket path: "SAYLOOM_BRIDGE_SOCKET" when it is set (also when empty), else the
    // application's socket in its runtime folder.
    static QString socketPathFromEnvironment();

    // Ignores SIGPIPE, starts the reconnect thread and reads standard input until it ends or a
    // reason to exit comes. Ends the process with status 0; never returns.
    [[noreturn]] void run();

private:
    // One connection to the application. Its descriptor is written and closed only under
    // `writeLock`, so that a writer that noted an old connection never writes into a later one
    // that reused the descriptor number.
    struct Connection {
        int descriptor = -1;
        std::int64_t generation = 0;
        std::mutex writeLock;
        bool closed = false;

        // False when the connection is closed or the write failed.
        bool writeLine(const QByteArray &payload);
        void close();
    };

    void handlePayload(const QByteArray &payload);
    // With `m_lock` held: whether a connection is open afterwards.
    bool connectIfNeeded();
    // A write failed: the connection is shut down and its reader ends it.
    void endConnection(const std::shared_ptr<Connection> &connection);
    // The reader saw the end: the connection is dropped and the browser told.
    void connectionLost(const std::shared_ptr<Connection> &connection);
    void sendToBrowser(const QByteArray &bytes);
    // With `m_lock` held: "app-down" once per disconnected period.
    void tellAppDownOnce();
    void reconnectLoop();
    void socketReaderLoop(std::shared_ptr<Connection> connection);

    [[noreturn]] static void exitProcess();

    const QString m_socketPath;
    const double m_reconnectInterval;

    std::mutex m_lock;
    std::mutex m_stdoutLock;
    std::shared_ptr<Connection> m_connection; // none while disconnected
    std::int64_t m_socketGeneration = 0;
    std::optional<QByteArray> m_hello;
    std::optional<QByteArray> m_sessionStart;
    std::optional<QByteArray> m_health;
    bool m_toldAppDown = false;
    bool m_inCall = false;
};

// "[SayloomBrowserBridge] " and the text on standard error, in one write.
void logBridgeLine(const QString &text);

} // namespace sayloom
