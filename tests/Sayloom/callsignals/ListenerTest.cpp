// The application's browser-signal listener with the real peer check, met by the real browser
// host program in a private runtime folder.

#include "callsignals/BrowserPeerCheck.h"
#include "callsignals/BrowserSignalListener.h"
#include "callsignals/BrowserSignalReceiver.h"
#include "callsignals/BrowserSignalsSetting.h"
#include "callsignals/NativeHostInstaller.h"
#include "capture/CaptureClock.h"
#include "capture/RecordingLifecycleLog.h"
#include "localsocket/MCPBridge.h"
#include "protocol/BrowserBridge.h"
#include "settings/AppSettings.h"

#include "BridgeHostProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sayloom {
namespace {

using testing::BridgeHostProcess;
using testing::waitUntil;
using Kind = BrowserSignalListener::State::Kind;

const QByteArray hello = R"({"v":1,"kind":"hello","ext":"2.4.0"})";
const QByteArray sessionStart = R"({"v":1,"kind":"session-start","session":"s1","service":"meet"})";
const QByteArray cue = R"({"v":1,"kind":"cue","session":"s1","tiles":[{"key":"a","dominant":true,"active":true}]})";
const QByteArray recordingOff = R"({"v":1,"kind":"recording","on":false})";
const QByteArray recordingOn = R"({"v":1,"kind":"recording","on":true})";

// Collects what the listener hands on, from its thread.
class CollectingReceiver : public BrowserSignalReceiver {
public:
    struct Message {
        QString kind;
        int origin;
        std::optional<QString> browser;
        double hostSeconds;
    };

    void receiveBridgeMessage(const BridgeInbound &message, int origin, const std::optional<QString> &browser,
                              double hostSeconds) override
    {
        std::lock_guard guard(m_mutex);
        m_messages.push_back({message.kind, origin, browser, hostSeconds});
    }
    void connectionClosed(int origin, double) override
    {
        std::lock_guard guard(m_mutex);
        m_closed.append(origin);
    }
    std::vector<Message> messages() const
    {
        std::lock_guard guard(m_mutex);
        return m_messages;
    }
    QList<int> closed() const
    {
        std::lock_guard guard(m_mutex);
        return m_closed;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
    QList<int> m_closed;
};

class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        // A peer that leaves before its answer must not end this process.
        m_previousPipeHandler = std::signal(SIGPIPE, SIG_DFL);
        RecordingLifecycleLog::setWriter([this](const QString &line) {
            std::lock_guard guard(m_logMutex);
            m_log.append(line);
        });
    }
    void TearDown() override
    {
        RecordingLifecycleLog::setWriter({});
        std::signal(SIGPIPE, m_previousPipeHandler);
    }

    QString dataDir() const { return m_runtime.filePath(QStringLiteral("sayloom")); }
    QString socketPath() const { return BrowserBridge::socketPath(dataDir()); }

    std::unique_ptr<BrowserSignalListener> makeListener()
    {
        auto listener = std::make_unique<BrowserSignalListener>(
            BrowserSignalListener::Options{dataDir(), BridgeHostProcess::hostProgram()});
        listener->setReceiver(m_receiver);
        return listener;
    }
    std::unique_ptr<BrowserSignalListener> startedListener()
    {
        auto listener = makeListener();
        listener->start();
        EXPECT_TRUE(waitUntil([&] { return listener->status().state.kind == Kind::listening; }))
            << listener->status().state.failure.toStdString();
        return listener;
    }
    QStringList log() const
    {
        std::lock_guard guard(m_logMutex);
        return m_log;
    }

    QTemporaryDir m_runtime;
    std::shared_ptr<CollectingReceiver> m_receiver = std::make_shared<CollectingReceiver>();
    mutable std::mutex m_logMutex;
    QStringList m_log;
    void (*m_previousPipeHandler)(int) = nullptr;
};

TEST_F(ListenerTest, StandInBrowserNamedChromeIsTheBrowserOfItsHost)
{
    auto listener = startedListener();
    QTemporaryDir browserFolder;
    const QString chrome = browserFolder.filePath(QStringLiteral("chrome"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sh"), chrome));
    QFile::setPermissions(chrome, QFile::ReadOwner | QFile::ExeOwner);

    // "chrome" starts the host as its child and stays its parent, as a browser does.
    BridgeHostProcess host(socketPath(), chrome, {QStringLiteral("-c"), QStringLiteral("\"$0\"; exit 0"), BridgeHostProcess::hostProgram()});
    // The hello opens the connection: it arrives in the host's replay and as itself, and each
    // copy is answered.
    host.send(hello);
    ASSERT_TRUE(host.waitForFrames(2));
    EXPECT_EQ(host.frames(), (QList<QByteArray>{recordingOff, recordingOff}));

    listener->setRecording(true);
    ASSERT_TRUE(host.waitForFrames(3));
    EXPECT_EQ(host.rawOutput(), BridgeHostProcess::frame(recordingOff) + BridgeHostProcess::frame(recordingOff)
                                    + BridgeHostProcess::frame(recordingOn));

    const double before = CaptureClock::monotonicSeconds();
    host.send(sessionStart);
    host.send(cue);
    ASSERT_TRUE(waitUntil([&] { return m_receiver->messages().size() == 2; }));
    const auto messages = m_receiver->messages();
    EXPECT_EQ(messages[0].kind, QStringLiteral("session-start"));
    EXPECT_EQ(messages[1].kind, QStringLiteral("cue"));
    for (const auto &message : messages) {
        EXPECT_EQ(message.origin, 1);
        EXPECT_EQ(message.browser, QStringLiteral("chrome"));
        EXPECT_GE(message.hostSeconds, before);
        EXPECT_LE(message.hostSeconds, CaptureClock::monotonicSeconds());
    }
    const auto status = listener->status();
    EXPECT_EQ(status.connections, 1);
    EXPECT_EQ(status.lastHello.keys(), QStringList{QStringLiteral("chrome")});
    EXPECT_EQ(status.lastExtensionVersion, QStringLiteral("2.4.0"));
    EXPECT_FALSE(status.lastRefusal);
    EXPECT_TRUE(log().isEmpty());

    // The Chrome manifest for this host program judges current in a fresh configuration folder.
    QTemporaryDir config;
    const QString chromeHosts = NativeHostInstaller::browser(QStringLiteral("chrome"))->hostsFolder;
    NativeHostInstaller::install(chromeHosts, config.path(), BridgeHostProcess::hostProgram(), std::nullopt);
    QFile manifest(NativeHostInstaller::manifestPath(chromeHosts, config.path()));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    EXPECT_EQ(NativeHostInstaller::manifestState(
                  manifest.readAll(),
                  NativeHostInstaller::manifestData(BridgeHostProcess::hostProgram(), NativeHostInstaller::allowedOrigins())),
              NativeHostInstaller::ManifestState::current);

    host.closeInput();
    ASSERT_TRUE(waitUntil([&] { return m_receiver->closed() == QList<int>{1}; }));
    ASSERT_TRUE(waitUntil([&] { return listener->status().connections == 0; }));
}

TEST_F(ListenerTest, HostStartedDirectlyHasNoBrowserAndTheAncestorsAreLogged)
{
    auto listener = startedListener();
    EXPECT_EQ(QFileInfo(dataDir()).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    // Recording started before any host came: the first hello hears it.
    listener->setRecording(true);
    BridgeHostProcess host(socketPath());
    host.send(cue); // opens the connection: no hello yet to replay
    host.send(R"({"v":1,"kind":"hello"})");
    ASSERT_TRUE(host.waitForFrames(1));
    EXPECT_EQ(host.frames(), QList<QByteArray>{recordingOn});
    ASSERT_TRUE(waitUntil([&] { return m_receiver->messages().size() == 1; }));
    EXPECT_EQ(m_receiver->messages().front().browser, std::nullopt);

    const auto status = listener->status();
    EXPECT_EQ(status.lastHello.keys(), QStringList{QStringLiteral("unknown")});
    EXPECT_FALSE(status.lastExtensionVersion); // the hello carried none
    const QStringList lines = log();
    ASSERT_EQ(lines.size(), 1);
    const QString prefix = QStringLiteral("КТО ГОВОРИТ: браузер моста не определён, предки: ");
    ASSERT_TRUE(lines.front().startsWith(prefix)) << lines.front().toStdString();
    const QStringList ancestors = lines.front().mid(prefix.size()).split(QStringLiteral(" → "));
    // The first ancestor is this test program, passed over as the application itself.
    EXPECT_EQ(ancestors.front(), QString::number(::getpid()) + u' ' + QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_LE(ancestors.size(), 7);
    EXPECT_TRUE(ancestors.back() == QStringLiteral("глубже 6 не ищем") || ancestors.back().startsWith(QStringLiteral("1 ")))
        << lines.front().toStdString();
}

TEST_F(ListenerTest, PlainClientIsRefused)
{
    auto listener = startedListener();
    QLocalSocket client;
    client.connectToServer(socketPath());
    ASSERT_TRUE(client.waitForConnected(5000));
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        received += client.readAll();
        return client.state() == QLocalSocket::UnconnectedState;
    }));
    received += client.readAll();
    EXPECT_EQ(received, QByteArray(R"({"v":1,"kind":"refused"})" "\n"));
    EXPECT_EQ(listener->status().lastRefusal, BrowserPeerCheck::notTheHostText);
    EXPECT_EQ(listener->status().connections, 0);
    EXPECT_TRUE(m_receiver->closed().isEmpty());
}

TEST_F(ListenerTest, CheckRefusesAPeerOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can connect as another user";
    // An abstract address: no folder permissions stand between the other user and the socket.
    QByteArray name(1, '\0');
    name += "sayloom-peer-check-" + QByteArray::number(::getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(::listen(listening, 1), 0);

    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls here: the test process has other threads.
        ::close(release[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(descriptor, reinterpret_cast<sockaddr *>(&address), length) != 0)
            ::_exit(3);
        char byte = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(release[0]);
    pollfd connecting{listening, POLLIN, 0};
    ASSERT_EQ(::poll(&connecting, 1, 10000), 1) << "the other user's client did not connect";
    const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    const BrowserPeerCheck::Verdict verdict = BrowserPeerCheck::verdict(accepted, BridgeHostProcess::hostProgram());
    ::close(release[1]);
    int childStatus = 0;
    ::waitpid(child, &childStatus, 0);
    ::close(accepted);
    ::close(listening);
    EXPECT_EQ(childStatus, 0);
    EXPECT_EQ(verdict, (BrowserPeerCheck::Verdict{BrowserPeerCheck::Verdict::Refused{BrowserPeerCheck::notTheHostText}}));
}

TEST_F(ListenerTest, SeventeenthConnectionIsClosedWithoutAReply)
{
    auto listener = startedListener();
    std::vector<std::unique_ptr<BridgeHostProcess>> hosts;
    for (int i = 0; i < BrowserSignalListener::maxConnections; ++i) {
        hosts.push_back(std::make_unique<BridgeHostProcess>(socketPath()));
        hosts.back()->send(hello);
    }
    for (auto &host : hosts)
        ASSERT_TRUE(host->waitForFrames(2));
    ASSERT_EQ(listener->status().connections, 16);

    QLocalSocket extra;
    extra.connectToServer(socketPath());
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        received += extra.readAll();
        return extra.state() == QLocalSocket::UnconnectedState;
    }));
    EXPECT_TRUE(received.isEmpty());
    EXPECT_FALSE(listener->status().lastRefusal); // never reached the check
    EXPECT_EQ(listener->status().connections, 16);

    listener->setRecording(true);
    for (auto &host : hosts) {
        ASSERT_TRUE(host->waitForFrames(3));
        EXPECT_EQ(host->frames().last(), recordingOn);
    }
}

TEST_F(ListenerTest, StaleSocketIsReplaced)
{
    ASSERT_TRUE(QDir().mkpath(dataDir()));
    const int leftover = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = MCPBridge::socketAddress(socketPath());
    ASSERT_EQ(::bind(leftover, reinterpret_cast<sockaddr *>(&address), MCPBridge::addressLength(address)), 0);
    ::close(leftover); // the file stays, nobody answers on it

    auto listener = startedListener();
    EXPECT_EQ(QFileInfo(socketPath()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    BridgeHostProcess host(socketPath());
    host.send(hello);
    ASSERT_TRUE(host.waitForFrames(2));
    EXPECT_EQ(host.frames(), (QList<QByteArray>{recordingOff, recordingOff}));
}

TEST_F(ListenerTest, SecondCopyLeavesTheSocketToTheFirst)
{
    auto first = startedListener();
    auto second = makeListener();
    second->start();
    ASSERT_TRUE(waitUntil([&] { return second->status().state.kind == Kind::ownedByAnotherCopy; }));
    // The probe was a peer like any other: the first copy refused it.
    ASSERT_TRUE(waitUntil([&] { return first->status().lastRefusal == BrowserPeerCheck::notTheHostText; }));

    second->stop();
    ASSERT_TRUE(waitUntil([&] { return second->status().state.kind == Kind::off; }));
    EXPECT_TRUE(QFileInfo::exists(socketPath()));
    BridgeHostProcess host(socketPath());
    host.send(hello);
    ASSERT_TRUE(host.waitForFrames(1));
    EXPECT_EQ(first->status().connections, 1);
}

TEST_F(ListenerTest, ClientGoneBeforeItsRefusalLeavesThisProcessAlive)
{
    auto listener = startedListener();
    // The check finds this process alive and refuses it; by then the socket is closed, so the
    // refusal is written to a peer that has gone.
    QLocalSocket client;
    client.connectToServer(socketPath());
    ASSERT_TRUE(client.waitForConnected(5000));
    client.abort();
    ASSERT_TRUE(waitUntil([&] { return listener->status().lastRefusal == BrowserPeerCheck::notTheHostText; }));
    EXPECT_EQ(listener->status().connections, 0);
}

TEST_F(ListenerTest, HostGoneBeforeItsAnswerLeavesThisProcessAlive)
{
    auto listener = startedListener();
    {
        BridgeHostProcess host(socketPath());
        host.send(hello);
        host.closeInput();
        ASSERT_TRUE(host.waitForExit());
    }
    // Depending on how far the host got in leaving, the check finds it gone (refused), or its
    // answers go to a closed socket and the connection ends.
    ASSERT_TRUE(waitUntil([&] { return m_receiver->closed().size() == 1 || listener->status().lastRefusal.has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return listener->status().connections == 0; }));
}

TEST_F(ListenerTest, StopRemovesTheSocketAndEndsTheConnections)
{
    auto listener = startedListener();
    BridgeHostProcess host(socketPath());
    host.send(hello);
    ASSERT_TRUE(host.waitForFrames(2));
    listener->stop();
    ASSERT_TRUE(waitUntil([&] { return listener->status().state.kind == Kind::off && listener->status().connections == 0; }));
    EXPECT_FALSE(QFileInfo::exists(socketPath()));
    EXPECT_TRUE(QFileInfo::exists(BrowserBridge::lockPath(dataDir())));
    // The host hears that the application is gone and tells the extension.
    ASSERT_TRUE(host.waitForFrames(3));
    EXPECT_EQ(host.frames().last(), QByteArray(R"({"v":1,"kind":"app-down"})"));
    EXPECT_EQ(listener->status().lastHello.size(), 1); // kept across stop and start

    listener->start();
    ASSERT_TRUE(waitUntil([&] { return listener->status().state.kind == Kind::listening; }));
}

TEST_F(ListenerTest, SetupLockHeldElsewhereEndsInFailedNotFrozen)
{
    ASSERT_TRUE(QDir().mkpath(dataDir()));
    const int held = ::open(QFile::encodeName(BrowserBridge::lockPath(dataDir())).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto listener = makeListener();
    listener->start();
    ASSERT_TRUE(waitUntil([&] { return listener->status().state.kind == Kind::failed; }));
    EXPECT_EQ(listener->status().state.failure, QStringLiteral("файл «browser.lock» больше трёх секунд занят другой копией Sayloom."));
    ::close(held);
    listener->start();
    ASSERT_TRUE(waitUntil([&] { return listener->status().state.kind == Kind::listening; }));
}

TEST_F(ListenerTest, TooLongSocketPathFails)
{
    const QString deep = m_runtime.filePath(QString(110, u'd'));
    BrowserSignalListener listener({deep, BridgeHostProcess::hostProgram()});
    int changes = 0;
    QThread *announcedOn = nullptr;
    QObject::connect(&listener, &BrowserSignalListener::statusDidChange, &listener, [&] {
        ++changes;
        announcedOn = QThread::currentThread();
    });
    listener.start();
    ASSERT_TRUE(waitUntil([&] { return listener.status().state.kind == Kind::failed; }));
    EXPECT_EQ(listener.status().state.failure,
              QStringLiteral("Путь сокета длиннее 107 байт и не помещается в адрес UNIX-сокета: ")
                  + BrowserBridge::socketPath(deep));
    ASSERT_TRUE(waitUntil([&] { return changes >= 1; }));
    EXPECT_EQ(announcedOn, QCoreApplication::instance()->thread());
}

TEST_F(ListenerTest, SettingStartsAndStopsTheSharedListener)
{
    AppSettings::StoreOverride settings;
    BrowserSignalListener &shared = BrowserSignalListener::shared();
    settings.store().setBool(browserSignalsKey, true);
    applyBrowserSignalsSetting();
    ASSERT_TRUE(waitUntil([&] { return shared.status().state.kind == Kind::listening; }));
    EXPECT_TRUE(QFileInfo::exists(BrowserBridge::socketPath(BrowserBridge::defaultDataDir())));

    settings.store().removeObject(browserSignalsKey); // absent counts as off
    applyBrowserSignalsSetting();
    ASSERT_TRUE(waitUntil([&] { return shared.status().state.kind == Kind::off; }));
    EXPECT_FALSE(QFileInfo::exists(BrowserBridge::socketPath(BrowserBridge::defaultDataDir())));
}

} // namespace
} // namespace sayloom
