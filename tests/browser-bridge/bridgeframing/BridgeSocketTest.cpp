#include "framing/BridgeSocket.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sayloom {
namespace {

using namespace std::chrono_literals;

// A path of exactly `bytes` UTF-8 bytes inside the folder (made of Cyrillic letters and one
// ASCII letter where the count is odd).
QString pathOfLength(const QString &folder, int bytes)
{
    QString path = folder + u'/';
    const int left = bytes - int(path.toUtf8().size());
    if (left % 2 != 0)
        path += u'x';
    path += QString(left / 2, QChar(u'ж'));
    return path;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

class BridgeSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A write to a peer that left must arrive as EPIPE, not end this process.
        m_previousPipeHandler = std::signal(SIGPIPE, SIG_DFL);
        ASSERT_TRUE(m_folder.isValid());
    }
    void TearDown() override { std::signal(SIGPIPE, m_previousPipeHandler); }

    QTemporaryDir m_folder;
    void (*m_previousPipeHandler)(int) = nullptr;
};

TEST_F(BridgeSocketTest, PathEdgeIs107Bytes)
{
    const QString fits = pathOfLength(m_folder.path(), 107);
    ASSERT_EQ(fits.toUtf8().size(), 107);
    try {
        ::close(BridgeSocket::connect(fits));
        FAIL() << "nothing listens there";
    } catch (const BridgeSocket::Failure &failure) {
        EXPECT_EQ(failure, BridgeSocket::Failure::syscall(QStringLiteral("connect"), ENOENT));
    }

    const QString tooLong = pathOfLength(m_folder.path(), 108);
    ASSERT_EQ(tooLong.toUtf8().size(), 108);
    try {
        ::close(BridgeSocket::connect(tooLong));
        FAIL() << "the path does not fit";
    } catch (const BridgeSocket::Failure &failure) {
        EXPECT_EQ(failure.kind(), BridgeSocket::Failure::Kind::pathTooLong);
        EXPECT_EQ(failure.message(),
                  QStringLiteral("Путь сокета длиннее 107 байт и не помещается в адрес UNIX-сокета: ") + tooLong);
    }
}

TEST_F(BridgeSocketTest, FailedConnectsLeaveNoDescriptor)
{
    const int before = openDescriptors();
    // A socket file nobody listens on: bound, never listening.
    const QString stale = m_folder.filePath(QStringLiteral("stale.sock"));
    const int bound = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = MCPBridge::socketAddress(stale);
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr *>(&address), MCPBridge::addressLength(address)), 0);

    struct Case {
        QString path;
        int errorNumber;
    };
    for (const Case &example : {Case{m_folder.filePath(QStringLiteral("missing.sock")), ENOENT},
                                Case{stale, ECONNREFUSED}, Case{QString(), ENOENT}}) {
        try {
            ::close(BridgeSocket::connect(example.path));
            ADD_FAILURE() << example.path.toStdString();
        } catch (const BridgeSocket::Failure &failure) {
            EXPECT_EQ(failure.call(), QStringLiteral("connect"));
            EXPECT_EQ(failure.errorNumber(), example.errorNumber) << example.path.toStdString();
            EXPECT_TRUE(failure.message().startsWith(QStringLiteral("connect не удался: ")));
            EXPECT_TRUE(failure.message().endsWith(QStringLiteral("(errno %1)").arg(example.errorNumber)));
        }
    }
    ::close(bound);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(BridgeSocketTest, ConnectedDescriptorIsBlockingAndClosedOnExec)
{
    const QString path = m_folder.filePath(QStringLiteral("live.sock"));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = MCPBridge::socketAddress(path);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr *>(&address), MCPBridge::addressLength(address)), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    const int descriptor = BridgeSocket::connect(path);
    EXPECT_TRUE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(::fcntl(descriptor, F_GETFL) & O_NONBLOCK);
    BridgeSocket::writeAll("line\n", descriptor);
    const int accepted = ::accept(listening, nullptr, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(::read(accepted, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "line\n");
    ::close(accepted);
    ::close(descriptor);
    ::close(listening);
}

TEST_F(BridgeSocketTest, WriteToAPeerThatLeftIsEpipe)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    try {
        BridgeSocket::writeAll("gone\n", pair[0]);
        FAIL() << "the peer has gone";
    } catch (const BridgeSocket::Failure &failure) {
        EXPECT_EQ(failure, BridgeSocket::Failure::syscall(QStringLiteral("write"), EPIPE));
    }
    BridgeSocket::writeAll({}, pair[0]); // nothing to write: no call, no failure
    ::close(pair[0]);

    // A pipe takes a plain write, which only a process that ignores SIGPIPE (as the host does)
    // sees as EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    try {
        MCPBridge::writeAll(pipeEnds[1], "gone");
        FAIL() << "the reader has gone";
    } catch (const MCPBridge::BridgeError &failure) {
        EXPECT_EQ(failure.errorNumber(), EPIPE);
    }
    ::close(pipeEnds[1]);
}

TEST_F(BridgeSocketTest, PeerThatStopsReadingEndsTheWrite)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // More than the socket buffers hold; the peer never reads.
    try {
        MCPBridge::writeAll(pair[0], QByteArray(8 * 1024 * 1024, 'x'), 100ms);
        FAIL() << "the peer does not read";
    } catch (const MCPBridge::BridgeError &failure) {
        EXPECT_EQ(failure, MCPBridge::BridgeError::syscall(QStringLiteral("write"), ETIMEDOUT));
    }
    ::close(pair[0]);
    ::close(pair[1]);
}

} // namespace
} // namespace sayloom
