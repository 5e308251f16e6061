#include "tls/TcpOptions.h"

#include "foundation/Error.h"
#include "foundation/OnceContinuation.h"

#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace sayloom {

ConnectFailed::ConnectFailed(const QString &host, quint16 port, QString detail)
    : Error(QStringLiteral("Не удалось подключиться к %1:%2.").arg(host).arg(port)), m_detail(std::move(detail))
{
}

namespace TcpOptions {

namespace {

bool setInt(qintptr descriptor, int level, int option, int value)
{
    return ::setsockopt(int(descriptor), level, option, &value, sizeof value) == 0;
}

std::optional<int> getInt(qintptr descriptor, int level, int option)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(int(descriptor), level, option, &value, &length) != 0)
        return std::nullopt;
    return value;
}

} // namespace

bool apply(QAbstractSocket &socket)
{
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return false;
    socket.setReadBufferSize(readBufferSize);
    return setInt(descriptor, IPPROTO_TCP, TCP_NODELAY, 1) && setInt(descriptor, SOL_SOCKET, SO_KEEPALIVE, 1)
        && setInt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, keepAliveIdleSeconds)
        && setInt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, keepAliveIntervalSeconds)
        && setInt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, keepAliveProbeCount)
        && setInt(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, userTimeoutMilliseconds);
}

std::optional<Readback> read(const QAbstractSocket &socket)
{
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return std::nullopt;
    const auto noDelay = getInt(descriptor, IPPROTO_TCP, TCP_NODELAY);
    const auto keepAlive = getInt(descriptor, SOL_SOCKET, SO_KEEPALIVE);
    const auto idle = getInt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE);
    const auto interval = getInt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL);
    const auto count = getInt(descriptor, IPPROTO_TCP, TCP_KEEPCNT);
    const auto userTimeout = getInt(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT);
    if (!noDelay || !keepAlive || !idle || !interval || !count || !userTimeout)
        return std::nullopt;
    return Readback{*noDelay != 0, *keepAlive != 0, *idle, *interval, *count, *userTimeout};
}

QCoro::Task<std::unique_ptr<QTcpSocket>> connect(QString host, quint16 port, std::chrono::milliseconds limit)
{
    auto socket = std::make_unique<QTcpSocket>();
    QTimer timer;
    timer.setSingleShot(true);
    OnceContinuation<QString> outcome;   // empty text: connected
    QTcpSocket *raw = socket.get();
    QObject::connect(raw, &QTcpSocket::connected, raw, [outcome] { outcome.resume(QString()); });
    QObject::connect(raw, &QTcpSocket::errorOccurred, raw,
                     [outcome, raw](QAbstractSocket::SocketError) { outcome.resume(raw->errorString()); });
    QObject::connect(&timer, &QTimer::timeout, raw,
                     [outcome] { outcome.resume(QStringLiteral("no answer within the connect limit")); });
    QFuture<QString> result = outcome.future();
    timer.start(limit);
    raw->connectToHost(host, port);
    const QString problem = co_await result;
    timer.stop();
    raw->disconnect();
    if (!problem.isEmpty() || raw->state() != QAbstractSocket::ConnectedState) {
        raw->abort();
        throw ConnectFailed(host, port, problem);
    }
    apply(*raw);
    co_return std::move(socket);
}

} // namespace TcpOptions

} // namespace sayloom
