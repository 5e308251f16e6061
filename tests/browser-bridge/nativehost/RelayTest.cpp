// The real host program on pipes, against a plain local socket server standing in for the
// application (the application's own listener meets the host in the Sayloom call-signal tests).

#include "BridgeHostProcess.h"
#include "TestSupport.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace sayloom {
namespace {

using testing::BridgeHostProcess;
using testing::waitUntil;

const QByteArray hello = R"({"v":1,"kind":"hello","ext":"1.0"})";
const QByteArray sessionStart = R"({"v":1,"kind":"session-start","session":"s1","service":"meet"})";
const QByteArray health = R"({"v":1,"kind":"health","status":"ok"})";
const QByteArray sessionEnd = R"({"v":1,"kind":"session-end","session":"s1"})";
const QByteArray cue = R"({"v":1,"kind":"cue","session":"s1","tiles":[]})";
const QByteArray appDown = R"({"v":1,"kind":"app-down"})";
const QByteArray incompatible = R"({"v":1,"kind":"incompatible","need":1})";

// The application's end: accepts connections and collects their lines.
class StandInApplication {
public:
    explicit StandInApplication(const QString &path)
    {
        QLocalServer::removeServer(path);
        EXPECT_TRUE(m_server.listen(path)) << m_server.errorString().toStdString();
    }

    QLocalSocket *waitForConnection()
    {
        if (!waitUntil([&] { return m_server.hasPendingConnections(); }))
            return nullptr;
        m_socket = m_server.nextPendingConnection();
        return m_socket;
    }
    bool hasPendingConnection() { return m_server.hasPendingConnections(); }

    QList<QByteArray> lines()
    {
        if (m_socket)
            m_received += m_socket->readAll();
        QList<QByteArray> result = m_received.split('\n');
        result.removeLast(); // what follows the last line feed
        return result;
    }
    bool waitForLines(qsizetype count)
    {
        return waitUntil([&] { return lines().size() >= count; });
    }
    void write(const QByteArray &bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
    }
    void closeConnection() { m_socket->disconnectFromServer(); }
    bool waitForEndOfStream()
    {
        return waitUntil([&] { return m_socket->state() == QLocalSocket::UnconnectedState; });
    }

private:
    QLocalServer m_server;
    QLocalSocket *m_socket = nullptr;
    QByteArray m_received;
};

class RelayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    QString socketPath() const { return m_folder.filePath(QStringLiteral("browser.sock")); }

    QTemporaryDir m_folder;
};

TEST_F(RelayTest, ApplicationDownIsToldOnceAndOtherVersionEndsTheHost)
{
    BridgeHostProcess host(socketPath());
    host.send(hello);
    host.send(sessionStart);
    host.send(cue);
    host.send(R"({"v":2,"kind":"hello"})");
    ASSERT_TRUE(host.waitForExit());
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_EQ(host.frames(), (QList<QByteArray>{appDown, incompatible}));
}

TEST_F(RelayTest, OtherVersionReachesNothingEvenWhenTheApplicationListens)
{
    StandInApplication application(socketPath());
    BridgeHostProcess host(socketPath());
    host.send(R"({"v":2,"kind":"hello"})");
    ASSERT_TRUE(host.waitForExit());
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_EQ(host.rawOutput(), BridgeHostProcess::frame(incompatible));
    EXPECT_FALSE(application.hasPendingConnection());
}

TEST_F(RelayTest, LaterApplicationGetsTheRememberedMessagesAndItsAnswersReachTheBrowser)
{
    BridgeHostProcess host(socketPath());
    host.send(hello);
    host.send(sessionStart);
    ASSERT_TRUE(host.waitForFrames(1));
    // The host has taken the call's start while nobody listened (else that message would open the
    // connection itself and come twice).
    ASSERT_TRUE(waitUntil([&] { return host.standardError().contains(QStringLiteral("звонок начался, а Sayloom не отвечает")); }));

    // In a call the host retries on its own every few seconds.
    StandInApplication application(socketPath());
    ASSERT_TRUE(application.waitForConnection());
    ASSERT_TRUE(application.waitForLines(2));
    EXPECT_EQ(application.lines(), (QList<QByteArray>{hello, sessionStart}));

    application.write(R"({"v":1,"kind":"recording","on":true})" "\n");
    application.write("not json at all\n");
    ASSERT_TRUE(host.waitForFrames(3));
    EXPECT_EQ(host.rawOutput(), BridgeHostProcess::frame(appDown)
                                    + BridgeHostProcess::frame(R"({"v":1,"kind":"recording","on":true})")
                                    + BridgeHostProcess::frame("not json at all"));

    host.send(cue);
    ASSERT_TRUE(application.waitForLines(3));
    EXPECT_EQ(application.lines().last(), cue);

    // Standard input ends: the application sees the end of the stream, the host exits with 0.
    host.closeInput();
    EXPECT_TRUE(application.waitForEndOfStream());
    ASSERT_TRUE(host.waitForExit());
    EXPECT_EQ(host.exitCode(), 0);
}

TEST_F(RelayTest, SessionEndForgetsTheCallAndAFirstMessageComesTwice)
{
    BridgeHostProcess host(socketPath());
    for (const QByteArray &message : {hello, sessionStart, health, sessionEnd})
        host.send(message);
    ASSERT_TRUE(host.waitForFrames(1));

    StandInApplication application(socketPath());
    host.send(health); // opens the connection: replayed, then sent itself
    ASSERT_TRUE(application.waitForConnection());
    ASSERT_TRUE(application.waitForLines(3));
    EXPECT_EQ(application.lines(), (QList<QByteArray>{hello, health, health}));
}

TEST_F(RelayTest, MessagesWithLineFeedsOrUndecodableAreIgnored)
{
    StandInApplication application(socketPath());
    BridgeHostProcess host(socketPath());
    host.send("{\n  \"v\": 1,\n  \"kind\": \"hello\"\n}");
    host.send("not json");
    host.send(R"({"kind":"cue"})");
    host.send(cue);
    ASSERT_TRUE(application.waitForConnection());
    ASSERT_TRUE(application.waitForLines(1));
    host.closeInput();
    ASSERT_TRUE(application.waitForEndOfStream());
    EXPECT_EQ(application.lines(), QList<QByteArray>{cue});
}

TEST_F(RelayTest, FrameAtTheLimitPassesAndOneByteMoreEndsTheHost)
{
    StandInApplication application(socketPath());
    BridgeHostProcess host(socketPath());
    QByteArray largest = cue;
    largest.insert(1, QByteArray(262144 - cue.size(), ' '));
    ASSERT_EQ(largest.size(), 262144);
    host.send(largest);
    ASSERT_TRUE(application.waitForConnection());
    ASSERT_TRUE(application.waitForLines(1));
    EXPECT_EQ(application.lines(), QList<QByteArray>{largest});

    host.sendRaw(BridgeHostProcess::frame(QByteArray(262145, ' ')).left(4));
    ASSERT_TRUE(host.waitForExit());
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_EQ(host.standardError(),
              QStringLiteral("[SayloomBrowserBridge] подключился к Sayloom\n"
                             "[SayloomBrowserBridge] слишком большое сообщение от браузера — выхожу\n"));
    EXPECT_TRUE(application.waitForEndOfStream());
}

TEST_F(RelayTest, ApplicationRefusalOrIncompatibilityReachTheBrowser)
{
    {
        StandInApplication application(socketPath());
        BridgeHostProcess host(socketPath());
        host.send(hello);
        ASSERT_TRUE(application.waitForConnection());
        application.write(R"({"v":1,"kind":"refused"})" "\n");
        application.closeConnection();
        // The application closes after refusing: the extension also hears that it is gone.
        ASSERT_TRUE(host.waitForFrames(2));
        EXPECT_EQ(host.frames(), (QList<QByteArray>{R"({"v":1,"kind":"refused"})", appDown}));
        EXPECT_TRUE(host.standardError().contains(QStringLiteral("связь с Sayloom потеряна")));
    }
    StandInApplication application(socketPath());
    BridgeHostProcess host(socketPath());
    host.send(hello);
    ASSERT_TRUE(application.waitForConnection());
    application.write(R"({"v":1,"kind":"incompatible","need":2})" "\n");
    ASSERT_TRUE(host.waitForExit());
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_EQ(host.frames(), QList<QByteArray>{R"({"v":1,"kind":"incompatible","need":2})"});
    EXPECT_TRUE(host.standardError().contains(
        QStringLiteral("Sayloom ждёт другую версию протокола — выхожу, браузер запустит новый хост")));
}

TEST_F(RelayTest, UnusableSocketPathsMeanTheApplicationIsDown)
{
    const QString tooLong = m_folder.filePath(QString(120, u'x'));
    for (const QString &path : {tooLong, QString()}) {
        BridgeHostProcess host(path);
        host.send(hello);
        host.send(sessionStart);
        host.closeInput();
        ASSERT_TRUE(host.waitForExit());
        EXPECT_EQ(host.exitCode(), 0);
        EXPECT_EQ(host.frames(), QList<QByteArray>{appDown}) << path.toStdString();
    }
}

} // namespace
} // namespace sayloom
