#include "MCPBridge.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace sayloom::MCPBridge {
namespace {

double monotonicSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Writes with `send` where the descriptor is a socket: MSG_NOSIGNAL so that a peer that left gives
// EPIPE instead of killing the process, MSG_DONTWAIT so that a peer that stops reading cannot
// block the caller past its time limit. Other descriptors (pipes) take a plain `write`.
ssize_t writeSome(int descriptor, const char *bytes, size_t count, bool &isSocket)
{
    if (isSocket) {
        const ssize_t written = ::send(descriptor, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written >= 0 || errno != ENOTSOCK)
            return written;
        isSocket = false;
    }
    return ::write(descriptor, bytes, count);
}

} // namespace

BridgeError::BridgeError(Kind kind, QString message, QString call, int errorNumber)
    : Error(std::move(message)), m_kind(kind), m_call(std::move(call)), m_errorNumber(errorNumber)
{
}

BridgeError BridgeError::pathTooLong(const QString &path, int limit)
{
    return BridgeError(Kind::pathTooLong,
                       QStringLiteral("Путь сокета длиннее %1 байт и не помещается в адрес UNIX-сокета: %2")
                           .arg(limit)
                           .arg(path));
}

BridgeError BridgeError::syscall(const QString &call, int errorNumber)
{
    return BridgeError(Kind::syscall,
                       QStringLiteral("%1 не удался: %2 (errno %3)")
                           .arg(call, QString::fromLocal8Bit(std::strerror(errorNumber)))
                           .arg(errorNumber),
                       call, errorNumber);
}

BridgeError BridgeError::peerClosed()
{
    return BridgeError(Kind::peerClosed, QStringLiteral("Соединение закрыто другой стороной"));
}

QStringList LineBuffer::append(const QByteArray &bytes)
{
    QStringList lines;
    if (m_overflowed)
        return lines;
    m_pending.append(bytes);
    qsizetype start = 0;
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        lines.append(QString::fromUtf8(m_pending.constData() + start, end - start));
        start = end + 1;
    }
    if (start > 0)
        m_pending.remove(0, start);
    if (m_pending.size() > cap) {
        m_pending.clear();
        m_pending.squeeze();
        m_overflowed = true;
    }
    return lines;
}

sockaddr_un socketAddress(const QString &path)
{
    const QByteArray bytes = path.toUtf8();
    if (bytes.size() > maxPathBytes)
        throw BridgeError::pathTooLong(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return address;
}

socklen_t addressLength(const sockaddr_un &address)
{
    return socklen_t(offsetof(sockaddr_un, sun_path) + ::strnlen(address.sun_path, sizeof address.sun_path) + 1);
}

int connect(const QString &path, std::chrono::milliseconds timeout)
{
    const sockaddr_un address = socketAddress(path);
    // With an empty path the address would name the abstract namespace instead of a file.
    if (path.isEmpty())
        throw BridgeError::syscall(QStringLiteral("connect"), ENOENT);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        throw BridgeError::syscall(QStringLiteral("socket"), errno);
    // A Unix stream connect waits for room in the listener's queue as long as the send timeout
    // allows; bound it, then put the default back for the caller.
    timeval bounded{};
    bounded.tv_sec = timeout.count() / 1000;
    bounded.tv_usec = (timeout.count() % 1000) * 1000;
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &bounded, sizeof bounded);
    if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), addressLength(address)) != 0) {
        const int error = errno;
        ::close(descriptor);
        throw BridgeError::syscall(QStringLiteral("connect"), error);
    }
    const timeval unbounded{};
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &unbounded, sizeof unbounded);
    return descriptor;
}

void writeAll(int descriptor, const QByteArray &bytes, std::chrono::milliseconds timeout)
{
    const double limitSeconds = double(timeout.count()) / 1000.0;
    bool isSocket = true;
    qsizetype offset = 0;
    double lastProgress = monotonicSeconds();
    while (offset < bytes.size()) {
        const ssize_t written = writeSome(descriptor, bytes.constData() + offset, size_t(bytes.size() - offset), isSocket);
        if (written > 0) {
            offset += written;
            lastProgress = monotonicSeconds();
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw BridgeError::syscall(QStringLiteral("write"), errno);
        const double waited = monotonicSeconds() - lastProgress;
        if (waited >= limitSeconds)
            throw BridgeError::syscall(QStringLiteral("write"), ETIMEDOUT);
        pollfd writable{descriptor, POLLOUT, 0};
        ::poll(&writable, 1, int(std::min(50.0, (limitSeconds - waited) * 1000.0)) + 1);
    }
}

void writeLine(int descriptor, const QString &text, std::chrono::milliseconds timeout)
{
    writeAll(descriptor, text.toUtf8() + '\n', timeout);
}

} // namespace sayloom::MCPBridge
