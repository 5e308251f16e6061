#pragma once

#include "foundation/Error.h"
#include "foundation/OnceContinuation.h"

#include <QObject>

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QAbstractSocket;
class QHostAddress;
class QSocketNotifier;
class QTcpSocket;
class QTimer;

namespace sayloom {

// The TCP settings of every companion and relay connection: no delay, keep-alive probes after 5 s of
// silence every 2 s, given up after 3, and unacknowledged data dropping the connection after 15 s.
class ConnectFailed : public Error {
public:
    ConnectFailed(const QString &host, quint16 port, QString detail, std::optional<int> errorNumber = std::nullopt);
    const QString &detail() const { return m_detail; }
    // The system's error number (ECONNREFUSED, ETIMEDOUT …); nothing when the host name could not
    // be resolved.
    std::optional<int> errorNumber() const { return m_errorNumber; }
    // Refused or unreachable: the network may yet come back.
    bool isTransient() const;

private:
    QString m_detail;
    std::optional<int> m_errorNumber;
};

// One non-blocking TCP connect to an IP literal or a host name, which can be given up from its own
// thread at any time. The connect limit ends it with ETIMEDOUT.
class TcpConnector : public QObject {
    Q_OBJECT

public:
    TcpConnector(QString host, quint16 port, std::chrono::milliseconds limit, QObject *parent = nullptr);
    ~TcpConnector() override;

    // A connected socket with the companion settings applied. Throws `ConnectFailed`, or
    // `CancellationError` after `abort`. Call once.
    QCoro::Task<std::unique_ptr<QTcpSocket>> connect();
    // Ends a pending connect with `CancellationError`; nothing once it has ended.
    void abort();

private:
    void begin(const QHostAddress &address);
    void finishConnect();
    void fail(std::exception_ptr error);
    void closeDescriptor();

    const QString m_host;
    const quint16 m_port;
    const std::chrono::milliseconds m_limit;
    int m_descriptor = -1;
    int m_lookupID = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_timer = nullptr;
    std::optional<OnceContinuation<int>> m_outcome;   // the connected descriptor
};

namespace TcpOptions {

inline constexpr int keepAliveIdleSeconds = 5;
inline constexpr int keepAliveIntervalSeconds = 2;
inline constexpr int keepAliveProbeCount = 3;
inline constexpr int userTimeoutMilliseconds = 15000;
inline constexpr std::chrono::milliseconds connectLimit{10000};
// The transport holds at most this much unread; the kernel then holds back the peer.
inline constexpr qint64 readBufferSize = 1024 * 1024;

// Applies the settings to a connected socket; false when the system refuses one of them.
bool apply(QAbstractSocket &socket);

struct Readback {
    bool noDelay = false;
    bool keepAlive = false;
    int keepAliveIdleSeconds = 0;
    int keepAliveIntervalSeconds = 0;
    int keepAliveProbeCount = 0;
    int userTimeoutMilliseconds = 0;
};
// The settings as the system holds them for a socket.
std::optional<Readback> read(const QAbstractSocket &socket);

// A connected TCP socket with the settings applied (a `TcpConnector` run to its end). Throws
// `ConnectFailed` when the peer cannot be reached or does not answer within `limit`.
QCoro::Task<std::unique_ptr<QTcpSocket>> connect(QString host, quint16 port,
                                                 std::chrono::milliseconds limit = connectLimit);

} // namespace TcpOptions

} // namespace sayloom
