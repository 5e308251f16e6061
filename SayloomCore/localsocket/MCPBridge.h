#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

#include <sys/socket.h>
#include <sys/un.h>

namespace sayloom {

// Small stateless routines for newline-delimited messages over local stream sockets: the socket
// address, a connect and whole-buffer writes. The application's local listeners and the programs
// that reach them share them.
namespace MCPBridge {

// The longest socket path, in UTF-8 bytes, that fits a Linux `sockaddr_un` with its terminating
// zero.
inline constexpr int maxPathBytes = int(sizeof(sockaddr_un::sun_path)) - 1; // 107

// How long a connect or a write may wait for a peer that does not take our bytes; past it the
// peer counts as gone.
inline constexpr std::chrono::milliseconds peerTimeout{2000};

class BridgeError : public Error {
public:
    enum class Kind { pathTooLong, syscall, peerClosed };

    static BridgeError pathTooLong(const QString &path, int limit = maxPathBytes);
    static BridgeError syscall(const QString &call, int errorNumber);
    static BridgeError peerClosed();

    Kind kind() const { return m_kind; }
    // The failing call ("socket", "connect", "bind", "listen", "write") and its errno, for
    // `syscall`.
    const QString &call() const { return m_call; }
    int errorNumber() const { return m_errorNumber; }

    bool operator==(const BridgeError &other) const
    {
        return m_kind == other.m_kind && m_call == other.m_call && m_errorNumber == other.m_errorNumber;
    }

private:
    BridgeError(Kind kind, QString message, QString call = {}, int errorNumber = 0);

    Kind m_kind;
    QString m_call;
    int m_errorNumber;
};

// Splits the bytes of one stream into lines at each 0x0A. Owned by one reader. A remainder
// without a line feed longer than `cap` sets `overflowed` for good: the reader then stops (the
// peer sends more than any message may hold).
class LineBuffer {
public:
    static constexpr qsizetype cap = 8 * 1024 * 1024;

    // The lines completed by these bytes, in order, without their line feed (a 0x0D before it
    // stays), decoded as UTF-8 with each invalid sequence replaced by U+FFFD. After an overflow
    // nothing more is returned.
    QStringList append(const QByteArray &bytes);
    bool overflowed() const { return m_overflowed; }

private:
    QByteArray m_pending;
    bool m_overflowed = false;
};

// The Unix socket address of a path (family AF_UNIX, the path's UTF-8 bytes, a terminating zero).
// Throws `pathTooLong` above `maxPathBytes`.
sockaddr_un socketAddress(const QString &path);
// The length to pass with an address from `socketAddress`: up to and including the path's zero.
socklen_t addressLength(const sockaddr_un &address);

// A connected stream socket to the path, in blocking mode with close-on-exec. The connect waits
// at most `timeout` for a listener whose queue is full. Throws `pathTooLong`, or `syscall` with
// "socket" or "connect"; a failure leaves no descriptor open.
int connect(const QString &path, std::chrono::milliseconds timeout = peerTimeout);

// Writes every byte to the descriptor (a socket or a pipe). EINTR retries; EAGAIN or a zero
// write waits for the descriptor to become writable. Socket writes never raise SIGPIPE. When no
// byte can be written for `timeout`, throws `syscall("write", ETIMEDOUT)`; other failures throw
// `syscall("write", errno)`. Bytes written before a failure stay written.
void writeAll(int descriptor, const QByteArray &bytes, std::chrono::milliseconds timeout = peerTimeout);

// The text's UTF-8 bytes and one line feed, in one `writeAll`.
void writeLine(int descriptor, const QString &text, std::chrono::milliseconds timeout = peerTimeout);

} // namespace MCPBridge

} // namespace sayloom
