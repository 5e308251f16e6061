#pragma once

#include "foundation/Error.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QAbstractSocket;
class QTcpSocket;

namespace sayloom {

// The TCP settings of every companion and relay connection: no delay, keep-alive probes after 5 s of
// silence every 2 s, given up after 3, and unacknowledged data dropping the connection after 15 s.
class ConnectFailed : public Error {
public:
    ConnectFailed(const QString &host, quint16 port, QString detail);
    const QString &detail() const { return m_detail; }

private:
    QString m_detail;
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

// A connected TCP socket with the settings applied. Throws `ConnectFailed` when the peer cannot be
// reached or does not answer within `limit`.
QCoro::Task<std::unique_ptr<QTcpSocket>> connect(QString host, quint16 port,
                                                 std::chrono::milliseconds limit = connectLimit);

} // namespace TcpOptions

} // namespace sayloom
