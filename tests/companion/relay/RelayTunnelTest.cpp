#include "CompanionTestPeers.h"
#include "StubComputer.h"
#include "TestRelay.h"
#include "TestSupport.h"

#include "identity/Base64URL.h"
#include "relay/RelayFrames.h"
#include "relay/RelayTLS.h"
#include "relay/RelayTunnel.h"
#include "tls/TcpOptions.h"
#include "wire/CompanionWire.h"

#include <gtest/gtest.h>

#include <QTcpSocket>

#include <openssl/ssl.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace std::chrono_literals;

namespace {

using Failure = RelayTunnel::Failure;
using Kind = RelayTunnel::Failure::Kind;

Failure failureOf(Kind kind, int status = 0, std::uint16_t code = 0, std::uint16_t retryAfter = 0)
{
    return Failure{kind, status, code, retryAfter};
}

class RelayTunnelTest : public ::testing::Test {
protected:
    void SetUp() override { descriptorsBefore = openDescriptorCount(); }
    void TearDown() override
    {
        tunnel.reset();
        // Every tunnel has finished and given back its sockets.
        EXPECT_TRUE(waitUntil([] { return RelayTunnel::liveCount() == 0; }));
        EXPECT_TRUE(waitUntil([this] { return openDescriptorCount() <= descriptorsBefore; }))
            << openDescriptorCount() << " descriptors, " << descriptorsBefore << " before";
    }

    void startTunnel(const RelayEntry &entry, RelayTunnel::Limits limits = {},
                     QByteArray relayID = QByteArray(16, 'r'))
    {
        tunnel = RelayTunnel::create(entry, entry.hosts.value(0, QStringLiteral("127.0.0.1")), std::move(relayID),
                                     QByteArray(16, 'T'), CompanionWire::sessionALPN, limits);
        tunnel->setOnReady([this](quint16 port) {
            ++callbacks;
            readyPort = port;
        });
        tunnel->setOnFailed([this](const Failure &failure) {
            ++callbacks;
            failures.append(failure);
        });
        tunnel->start();
    }
    bool waitForCallback() { return waitUntil([this] { return callbacks > 0; }); }

    // A loopback connection to the offered port.
    std::unique_ptr<QTcpSocket> connectLocal()
    {
        return runSync(TcpOptions::connect(QStringLiteral("127.0.0.1"), *readyPort));
    }

    int descriptorsBefore = 0;
    std::shared_ptr<RelayTunnel> tunnel;
    int callbacks = 0;
    std::optional<quint16> readyPort;
    QList<Failure> failures;
};

TEST_F(RelayTunnelTest, APortOutsideTheRangeIsBrokenWithoutOpeningAnything)
{
    for (const int port : {0, -1, 65536, 70000}) {
        callbacks = 0;
        failures.clear();
        RelayEntry entry{QStringLiteral("r"), {QStringLiteral("127.0.0.1")}, port, {}};
        startTunnel(entry);
        ASSERT_TRUE(waitForCallback());
        EXPECT_EQ(failures, QList<Failure>{failureOf(Kind::broken)}) << port;
        EXPECT_TRUE(tunnel->hasEnded());
    }
}

TEST_F(RelayTunnelTest, DialCarriesTheComputerTicketAndServiceAndConnectedOffersAPort)
{
    ScriptedRelay relay;
    startTunnel(relay.entry());
    relay.acceptDial();
    EXPECT_EQ(relay.dial.relayID, QByteArray(16, 'r'));
    EXPECT_EQ(relay.dial.ticket, QByteArray(16, 'T'));
    EXPECT_EQ(relay.dial.service, CompanionWire::sessionALPN);
    ASSERT_EQ(relay.dial.exts.size(), 1);
    // Unknown optional frames in front of the answer are skipped.
    relay.phone->write(QByteArray::fromHex("0002f5abcd") + QByteArray::fromHex("0002f6abcd"));
    RelayFrames::send(*relay.phone, RelayWire::Connected{7, {}});
    ASSERT_TRUE(waitForCallback());
    ASSERT_TRUE(readyPort.has_value());
    EXPECT_TRUE(failures.isEmpty());

    // Bytes cross both ways, a large piece included.
    std::unique_ptr<QTcpSocket> local = connectLocal();
    const QByteArray toComputer(700'000, 'p');
    local->write(toComputer);
    EXPECT_EQ(runSync(relay.phone->readExactly(toComputer.size())), toComputer);
    const QByteArray toPhone = QByteArray(600'000, 'c') + "end";
    relay.phone->write(toPhone);
    EXPECT_TRUE(waitUntil([&] { return local->bytesAvailable() >= toPhone.size(); }));
    EXPECT_EQ(local->readAll(), toPhone);
    EXPECT_EQ(callbacks, 1);
}

TEST_F(RelayTunnelTest, RelayAnswersMapToFailures)
{
    const struct {
        QByteArray answer;
        Failure failure;
    } cases[] = {
        {RelayWire::encode(RelayWire::ErrorMessage{1, 30, {}}), failureOf(Kind::relay, 0, 1, 30)},
        {RelayWire::encode(RelayWire::ErrorMessage{65535, 0, {}}), failureOf(Kind::relay, 0, 65535, 0)},
        {RelayWire::encode(RelayWire::Ping{3, {}}), failureOf(Kind::broken)},
        {QByteArray::fromHex("000009"), failureOf(Kind::broken)},   // unknown critical kind
        {QByteArray(), failureOf(Kind::broken)},                     // the relay closes
    };
    for (const auto &c : cases) {
        callbacks = 0;
        failures.clear();
        ScriptedRelay relay;
        startTunnel(relay.entry());
        relay.acceptDial();
        if (c.answer.isEmpty())
            relay.phone->close();
        else
            relay.phone->write(c.answer);
        ASSERT_TRUE(waitForCallback());
        EXPECT_EQ(failures, QList<Failure>{c.failure}) << c.answer.toHex().constData();
        EXPECT_FALSE(readyPort.has_value());
    }
}

TEST_F(RelayTunnelTest, TheTestRelayWithoutTheComputerAnswersErrorOne)
{
    TestRelay relay;
    startTunnel(relay.entry());
    ASSERT_TRUE(waitForCallback());
    EXPECT_EQ(failures, QList<Failure>{failureOf(Kind::relay, 0, RelayWire::ErrorCode::macNotConnected, 5)});
}

TEST_F(RelayTunnelTest, ARelayKeyOutsideThePinsFailsInTlsWithOpenSslsReason)
{
    TestRelay relay;
    RelayEntry entry = relay.entry();
    entry.pins = {Base64URL::encode(newIdentity().fingerprint())};
    startTunnel(entry);
    ASSERT_TRUE(waitForCallback());
    EXPECT_EQ(failures, QList<Failure>{failureOf(Kind::tls, SSL_R_CERTIFICATE_VERIFY_FAILED)});
}

TEST_F(RelayTunnelTest, SystemErrorsAreMappedByTheirNumber)
{
    // Nothing listens on a port that was just given back.
    quint16 closedPort = 0;
    {
        LoopbackListener listener;
        closedPort = listener.port();
    }
    startTunnel(RelayEntry{QStringLiteral("r"), {QStringLiteral("127.0.0.1")}, closedPort, {}});
    ASSERT_TRUE(waitForCallback());
    EXPECT_EQ(failures, QList<Failure>{failureOf(Kind::posix, ECONNREFUSED)});

}

TEST_F(RelayTunnelTest, ANameThatDoesNotResolveIsBroken)
{
    for (int round = 0; round < 2; ++round) {
        callbacks = 0;
        failures.clear();
        startTunnel(RelayEntry{QStringLiteral("r"), {QStringLiteral("relay.invalid")}, 443, {}});
        ASSERT_TRUE(waitForCallback());
        EXPECT_EQ(failures, QList<Failure>{failureOf(Kind::broken)});
        // The resolver keeps what it opened on first use for the whole process; from then on a
        // lookup leaves nothing behind.
        if (round == 0) {
            tunnel.reset();
            ASSERT_TRUE(waitUntil([] { return RelayTunnel::liveCount() == 0; }));
            descriptorsBefore = openDescriptorCount();
        }
    }
}

TEST_F(RelayTunnelTest, ASilentRelayTimesOutAndTwoCancelsGiveOneCancelled)
{
    {
        ScriptedRelay relay;
        RelayTunnel::Limits limits;
        limits.setup = 200ms;
        startTunnel(relay.entry(), limits);
        relay.acceptDial();
        ASSERT_TRUE(waitForCallback());
        EXPECT_EQ(failures, QList<Failure>{failureOf(Kind::timeout)});
        // The phone's connection to the relay was closed.
        EXPECT_THROW(runSync(relay.phone->readExactly(1)), StreamClosed);
    }
    callbacks = 0;
    failures.clear();
    ScriptedRelay relay;
    startTunnel(relay.entry());
    relay.acceptDial();
    tunnel->cancel();
    tunnel->cancel();
    ASSERT_TRUE(waitForCallback());
    EXPECT_TRUE(waitUntil([this] { return tunnel->hasEnded(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(failures, QList<Failure>{failureOf(Kind::cancelled)});
    EXPECT_EQ(callbacks, 1);
}

TEST_F(RelayTunnelTest, CancelAfterReadyClosesListenerAndRelayWithoutACallback)
{
    ScriptedRelay relay;
    startTunnel(relay.entry());
    relay.acceptDial();
    RelayFrames::send(*relay.phone, RelayWire::Connected{});
    ASSERT_TRUE(waitForCallback());
    tunnel->cancel();
    ASSERT_TRUE(waitUntil([this] { return tunnel->hasEnded(); }));
    EXPECT_THROW(runSync(relay.phone->readExactly(1)), StreamClosed);
    EXPECT_THROW(connectLocal(), ConnectFailed);
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(RelayTunnelTest, ASecondLoopbackConnectionIsClosedWhileTheFirstWorks)
{
    ScriptedRelay relay;
    startTunnel(relay.entry());
    relay.acceptDial();
    RelayFrames::send(*relay.phone, RelayWire::Connected{});
    ASSERT_TRUE(waitForCallback());
    std::unique_ptr<QTcpSocket> first = connectLocal();
    first->write("x");
    EXPECT_EQ(runSync(relay.phone->readExactly(1)), "x");
    std::unique_ptr<QTcpSocket> second = connectLocal();
    EXPECT_TRUE(waitUntil([&] { return second->state() == QAbstractSocket::UnconnectedState; }));
    first->write("still here");
    EXPECT_EQ(runSync(relay.phone->readExactly(10)), "still here");
}

TEST_F(RelayTunnelTest, EitherSidesEndEndsTheWholeTunnel)
{
    for (const bool computerEnds : {true, false}) {
        callbacks = 0;
        readyPort.reset();
        ScriptedRelay relay;
        startTunnel(relay.entry());
        relay.acceptDial();
        RelayFrames::send(*relay.phone, RelayWire::Connected{});
        ASSERT_TRUE(waitForCallback());
        std::unique_ptr<QTcpSocket> local = connectLocal();
        if (computerEnds) {
            // The last words arrive before the close.
            relay.phone->write("bye");
            relay.phone->close();
            EXPECT_TRUE(waitUntil([&] { return local->state() == QAbstractSocket::UnconnectedState; }));
            EXPECT_EQ(local->readAll(), "bye");
        } else {
            local->write("bye");
            local->disconnectFromHost();
            EXPECT_EQ(runSync(relay.phone->readExactly(3)), "bye");
            EXPECT_THROW(runSync(relay.phone->readExactly(1)), StreamClosed);
        }
        EXPECT_TRUE(waitUntil([this] { return tunnel->hasEnded(); }));
    }
}

TEST_F(RelayTunnelTest, ARelayThatLetsGoRightAfterConnectedIsNoHang)
{
    ScriptedRelay relay;
    startTunnel(relay.entry());
    relay.acceptDial();
    RelayFrames::send(*relay.phone, RelayWire::Connected{});
    relay.phone->close();
    ASSERT_TRUE(waitForCallback());
    // Either the port was offered and the tunnel then ended, or it ended before and said broken.
    EXPECT_TRUE(waitUntil([this] { return tunnel->hasEnded(); }));
    if (!readyPort) {
        EXPECT_EQ(failures, QList<Failure>{failureOf(Kind::broken)});
    }
    EXPECT_EQ(callbacks, 1);
}

} // namespace
