#include "tls/TcpOptions.h"

#include "foundation/Error.h"

#include "foundation/Cancellation.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace sayloom {

ConnectFailed::ConnectFailed(const QString &host, quint16 port, QString detail, std::optional<int> errorNumber)
    : Error(QStringLiteral("Не удалось подключиться к %1:%2.").arg(host).arg(port)),
      m_detail(std::move(detail)),
      m_errorNumber(errorNumber)
{
}

bool ConnectFailed::isTransient() const
{
    return m_errorNumber == ECONNREFUSED || m_errorNumber == ENETUNREACH || m_errorNumber == EHOSTUNREACH;
}

TcpConnector::TcpConnector(QString host, quint16 port, std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent), m_host(std::move(host)), m_port(port), m_limit(limit)
{
}

TcpConnector::~TcpConnector()
{
    abort();
    closeDescriptor();
}

QCoro::Task<std::unique_ptr<QTcpSocket>> TcpConnector::connect()
{
    m_outcome.emplace();
    QFuture<int> done = m_outcome->future();
    const QString host = m_host;
    const quint16 port = m_port;
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] {
        closeDescriptor();
        fail(std::make_exception_ptr(
            ConnectFailed(m_host, m_port, QStringLiteral("no answer within the connect limit"), ETIMEDOUT)));
    });
    m_timer->start(m_limit);
    QHostAddress address;
    if (address.setAddress(m_host)) {
        begin(address);
    } else {
        m_lookupID = QHostInfo::lookupHost(m_host, this, [this](const QHostInfo &info) {
            m_lookupID = -1;
            if (!m_outcome)
                return;
            if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
                fail(std::make_exception_ptr(ConnectFailed(m_host, m_port, info.errorString())));
            else
                begin(info.addresses().constFirst());
        });
    }
    // After the wait only the result is touched: an owner that gives up deletes this object, and
    // the wait then ends with `CancellationError` without coming back here.
    const int descriptor = co_await done;
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(descriptor);
        throw ConnectFailed(host, port, socket->errorString());
    }
    TcpOptions::apply(*socket);
    co_return std::move(socket);
}

void TcpConnector::begin(const QHostAddress &address)
{
    sockaddr_storage storage = {};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *ip6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        ip6->sin6_family = AF_INET6;
        ip6->sin6_port = htons(m_port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&ip6->sin6_addr, bytes.c, sizeof bytes.c);
        ip6->sin6_scope_id = address.scopeId().toUInt();
        length = sizeof(sockaddr_in6);
    } else {
        auto *ip4 = reinterpret_cast<sockaddr_in *>(&storage);
        ip4->sin_family = AF_INET;
        ip4->sin_port = htons(m_port);
        ip4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    m_descriptor = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0) {
        const int error = errno;
        fail(std::make_exception_ptr(ConnectFailed(m_host, m_port, QString::fromLocal8Bit(std::strerror(error)), error)));
        return;
    }
    if (::connect(m_descriptor, reinterpret_cast<const sockaddr *>(&storage), length) == 0) {
        finishConnect();
        return;
    }
    if (errno != EINPROGRESS) {
        const int error = errno;
        closeDescriptor();
        fail(std::make_exception_ptr(ConnectFailed(m_host, m_port, QString::fromLocal8Bit(std::strerror(error)), error)));
        return;
    }
    m_notifier = new QSocketNotifier(qintptr(m_descriptor), QSocketNotifier::Write, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &TcpConnector::finishConnect);
}

void TcpConnector::finishConnect()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        closeDescriptor();
        fail(std::make_exception_ptr(ConnectFailed(m_host, m_port, QString::fromLocal8Bit(std::strerror(error)), error)));
        return;
    }
    m_timer->stop();
    if (m_outcome) {
        m_outcome->resume(std::exchange(m_descriptor, -1));
        m_outcome.reset();
    }
}

void TcpConnector::abort()
{
    if (!m_outcome)
        return;
    closeDescriptor();
    fail(std::make_exception_ptr(CancellationError()));
}

void TcpConnector::fail(std::exception_ptr error)
{
    if (m_timer)
        m_timer->stop();
    if (m_lookupID >= 0) {
        QHostInfo::abortHostLookup(m_lookupID);
        m_lookupID = -1;
    }
    if (m_outcome) {
        m_outcome->fail(std::move(error));
        m_outcome.reset();
    }
}

void TcpConnector::closeDescriptor()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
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
    TcpConnector connector(std::move(host), port, limit);
    co_return co_await connector.connect();
}

} // namespace TcpOptions

} // namespace sayloom
