#include "CompanionFailures.h"
#include "CompanionTestPeers.h"
#include "StubComputer.h"
#include "TestRelay.h"
#include "TestSupport.h"

#include "dialer/CompanionDialer.h"
#include "identity/Base64URL.h"
#include "relay/RelayFrames.h"
#include "relay/RelayTunnel.h"
#include "session/CompanionSession.h"
#include "tls/TcpOptions.h"
#include "wire/CompanionError.h"
#include "wire/CompanionWire.h"
#include "wire/FrameConnection.h"

#include <gtest/gtest.h>

#include <QMutex>

using namespace sayloom;
using namespace sayloom::testing;
using namespace std::chrono_literals;

namespace {

const CompanionError pinRefused(CompanionError::Kind::pinRefused);
const CompanionError timedOut(CompanionError::Kind::timeout);
const CompanionError closed(CompanionError::Kind::closed);
const CompanionError malformed(CompanionError::Kind::malformed);
const CompanionError noRoute(CompanionError::Kind::noRoute);

class CompanionDialerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        descriptorsBefore = openDescriptorCount();
        CompanionDialer::setLog([this](const QString &line) {
            QMutexLocker locker(&logMutex);
            log.append(line);
        });
    }
    void TearDown() override
    {
        CompanionDialer::setLog({});
        EXPECT_TRUE(waitUntil([] { return RelayTunnel::liveCount() == 0; }));
    }
    // After the peers of a test are gone: no socket of the test is left.
    void expectNothingLeftOpen()
    {
        EXPECT_TRUE(waitUntil([this] { return openDescriptorCount() <= descriptorsBefore; }))
            << openDescriptorCount() << " descriptors, " << descriptorsBefore << " before";
    }
    QStringList logLines()
    {
        QMutexLocker locker(&logMutex);
        return log;
    }

    QCoro::Task<std::shared_ptr<FrameConnection>> dial(MacRecord record, bool useRelay = true)
    {
        return CompanionDialer::connect(std::move(record), phone, CompanionWire::sessionALPN, useRelay, {}, limits);
    }
    // The name the computer at the end of the connection gives in hello.
    QString helloThrough(const std::shared_ptr<FrameConnection> &connection)
    {
        std::shared_ptr<CompanionSession> session = CompanionSession::start(connection, 1h, {});
        const QString name = runSync(session->hello()).macName;
        session->close();
        return name;
    }

    int descriptorsBefore = 0;
    RemoteIdentity phone = newIdentity();
    CompanionDialer::Limits limits;
    QMutex logMutex;
    QStringList log;
};

// Relay access for a computer that never joined the relays: a ticket and a relay key of its own.
RelayAccess accessOfAStranger(const QList<RelayEntry> &relays)
{
    RelayAccess access;
    access.ticket = Base64URL::encode(QByteArray(16, 't'));
    access.relayKey = Base64URL::encode(QByteArray(32, 'k'));
    access.relays = relays;
    return access;
}

StubComputer::Options at(const QString &host, quint16 port = 0)
{
    StubComputer::Options options;
    options.host = host;
    options.port = port;
    return options;
}

TEST_F(CompanionDialerTest, TheRaceOverThreeAddressesTakesTheRightComputer)
{
    {
        StubComputer right(at("127.0.0.1"));
        right.addPairedPhone(phone.fingerprint());
        StubComputer::Options silentOptions = at("127.0.0.2", right.port());
        silentOptions.silent = true;
        StubComputer silent(silentOptions);
        StubComputer other(at("127.0.0.3", right.port()));
        other.addPairedPhone(phone.fingerprint());

        MacRecord record = right.record();
        record.addresses = {"127.0.0.2", "127.0.0.3", "127.0.0.1"};
        std::shared_ptr<FrameConnection> connection = runSync(dial(record));
        EXPECT_FALSE(connection->relay().has_value());
        EXPECT_EQ(helloThrough(connection), "Рабочий компьютер");
        // The silent attempt was cancelled once the winner was in, and said so.
        const QString port = QString::number(right.port());
        EXPECT_TRUE(logLines().contains("direct 127.0.0.3:" + port + " sl/1: по этому адресу отвечает другой компьютер"))
            << logLines().join('\n').toStdString();
        EXPECT_TRUE(logLines().contains("direct 127.0.0.2:" + port + " sl/1: Операция отменена.")) << logLines().join('\n').toStdString();

        // Without the right computer, the other key wins over the silent address's time-out.
        limits.connectTimeout = 300ms;
        record.addresses = {"127.0.0.3", "127.0.0.2"};
        EXPECT_EQ(companionErrorOf(failureOf(dial(record))), pinRefused);
        record.addresses = {"127.0.0.2", "127.0.0.3"};
        EXPECT_EQ(companionErrorOf(failureOf(dial(record))), pinRefused);
        record.addresses = {"127.0.0.2"};
        EXPECT_EQ(companionErrorOf(failureOf(dial(record))), timedOut);
        connection->cancel();
    }
    expectNothingLeftOpen();
}

TEST_F(CompanionDialerTest, OfTwoReadyConnectionsTheLoserIsClosed)
{
    {
        const RemoteIdentity computer = newIdentity();
        StubComputer::Options first = at("127.0.0.1");
        first.identity = computer;
        StubComputer a(first);
        StubComputer::Options second = at("127.0.0.2", a.port());
        second.identity = computer;
        StubComputer b(second);
        a.addPairedPhone(phone.fingerprint());
        b.addPairedPhone(phone.fingerprint());
        MacRecord record = a.record();
        record.addresses = {"127.0.0.1", "127.0.0.2"};
        std::shared_ptr<FrameConnection> connection = runSync(dial(record));
        std::shared_ptr<CompanionSession> session = CompanionSession::start(connection, 1h, {});
        runSync(session->hello());
        EXPECT_TRUE(waitUntil([&] { return a.sessionCount() + b.sessionCount() == 1; }));
        session->close();
    }
    expectNothingLeftOpen();
}

TEST_F(CompanionDialerTest, AnotherAgreedChannelIsMalformedAndNothingStaysOpen)
{
    {
        StubComputer::Options options;
        options.agreeNoChannel = true;
        StubComputer computer(options);
        computer.addPairedPhone(phone.fingerprint());
        EXPECT_EQ(companionErrorOf(failureOf(dial(computer.record()))), malformed);
    }
    expectNothingLeftOpen();
}

TEST_F(CompanionDialerTest, PortsOutsideTheRangeAndEmptyRecordsHaveNoRoute)
{
    StubComputer computer;
    for (const qint64 port : {qint64(0), qint64(-5), qint64(65536), qint64(70000)}) {
        const int before = openDescriptorCount();
        EXPECT_EQ(companionErrorOf(failureOf(CompanionDialer::direct("127.0.0.1", port, phone, CompanionWire::sessionALPN,
                                                                   computer.identity().fingerprint()))),
                  noRoute)
            << port;
        EXPECT_EQ(openDescriptorCount(), before);
    }
    MacRecord empty = computer.record();
    empty.addresses.clear();
    EXPECT_EQ(companionErrorOf(failureOf(dial(empty))), noRoute);
    empty.relay = accessOfAStranger({RelayEntry{"r", {"127.0.0.1"}, 1, {}}});
    EXPECT_EQ(companionErrorOf(failureOf(dial(empty, false))), noRoute);
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(CompanionDialerTest, AFingerprintThatDoesNotDecodePinsNobody)
{
    StubComputer computer;
    computer.addPairedPhone(phone.fingerprint());
    MacRecord record = computer.record();
    record.fingerprint = "not base64url!";
    EXPECT_EQ(companionErrorOf(failureOf(dial(record))), pinRefused);
    record.fingerprint.clear();
    EXPECT_EQ(companionErrorOf(failureOf(dial(record))), pinRefused);
}

TEST_F(CompanionDialerTest, TheRelayStageRunsWhenTheDirectPortIsClosed)
{
    {
        TestRelay relay;
        StubComputer computer;
        computer.addPairedPhone(phone.fingerprint());
        runSync(computer.joinRelay(relay));
        computer.closeDirectPort();
        std::shared_ptr<FrameConnection> connection = runSync(dial(computer.record()));
        EXPECT_EQ(connection->relay(), "test-relay");
        EXPECT_EQ(helloThrough(connection), "Рабочий компьютер");
        EXPECT_EQ(computer.relayedArrivals(), 1);
        ASSERT_EQ(logLines().size(), 1);
        EXPECT_TRUE(logLines()[0].startsWith("direct 127.0.0.1:" + QString::number(computer.port()) + " sl/1: "));

        // Without the relay stage the direct error is reported.
        EXPECT_TRUE(holds<ConnectFailed>(failureOf(dial(computer.record(), false))));
        connection->cancel();
        EXPECT_TRUE(waitUntil([] { return RelayTunnel::liveCount() == 0; }));
    }
    expectNothingLeftOpen();
}

TEST_F(CompanionDialerTest, RelayFailuresMapToCompanionErrors)
{
    TestRelay relay;
    StubComputer computer;
    computer.addPairedPhone(phone.fingerprint());
    runSync(computer.joinRelay(relay));
    computer.closeDirectPort();

    // A relay presenting a key outside the pins: the tunnel broke.
    MacRecord record = computer.record();
    record.relay->relays[0].pins = {Base64URL::encode(newIdentity().fingerprint())};
    EXPECT_EQ(companionErrorOf(failureOf(dial(record))), closed);
    EXPECT_TRUE(logLines().contains("relay test-relay 127.0.0.1 sl/1: соединение закрыто")) << logLines().join('\n').toStdString();

    // Another computer's relay key: the relay knows no such computer.
    record = computer.record();
    record.relay->relayKey = Base64URL::encode(QByteArray(32, 'x'));
    const std::optional<CompanionError> refused = companionErrorOf(failureOf(dial(record)));
    EXPECT_EQ(refused, CompanionError::relayRefused(RelayWire::ErrorCode::macNotConnected, 5));
    EXPECT_EQ(refused->message(), "компьютер не на связи через relay");

    // A relay key of 31 bytes names the computer at no relay: the direct error stays.
    record.relay->relayKey = Base64URL::encode(QByteArray(31, 'x'));
    log.clear();
    EXPECT_TRUE(holds<ConnectFailed>(failureOf(dial(record))));
    EXPECT_EQ(logLines().size(), 1);
}

TEST_F(CompanionDialerTest, TwoRelayHostsReportTheLastErrorAndASilentRelayTimesOut)
{
    {
        TestRelay relay;
        StubComputer::Options silentOptions = at("127.0.0.2", relay.port());
        silentOptions.silent = true;
        StubComputer silent(silentOptions);
        RelayEntry entry = relay.entry();
        entry.hosts = {"127.0.0.1", "127.0.0.2"};
        MacRecord record;
        record.fingerprint = Base64URL::encode(newIdentity().fingerprint());
        record.relay = accessOfAStranger({entry});
        limits.tunnel.setup = 300ms;
        EXPECT_EQ(companionErrorOf(failureOf(dial(record))), timedOut);
        const QStringList lines = logLines();
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], "relay test-relay 127.0.0.1 sl/1: компьютер не на связи через relay");
        EXPECT_EQ(lines[1], "relay test-relay 127.0.0.2 sl/1: компьютер не ответил");
    }
    expectNothingLeftOpen();
}

TEST_F(CompanionDialerTest, ARelayThatDropsAfterConnectedGivesClosedWithoutAHang)
{
    {
        ScriptedRelay relay;
        MacRecord record;
        record.fingerprint = Base64URL::encode(newIdentity().fingerprint());
        record.relay = accessOfAStranger({relay.entry()});
        QCoro::Task<std::shared_ptr<FrameConnection>> dialling = dial(record);
        relay.acceptDial();
        EXPECT_EQ(relay.dial.service, CompanionWire::sessionALPN);
        RelayFrames::send(*relay.phone, RelayWire::Connected{});
        relay.phone->close();
        EXPECT_EQ(companionErrorOf(failureOf(std::move(dialling))), closed);
    }
    expectNothingLeftOpen();
}

TEST_F(CompanionDialerTest, CancellationStopsTheAttemptsAndTheRelayStage)
{
    {
        StubComputer::Options options;
        options.silent = true;
        StubComputer silent(options);
        TestRelay relay;
        MacRecord record = silent.record();
        record.relay = accessOfAStranger({relay.entry()});
        CancellationSource source;
        QCoro::Task<std::shared_ptr<FrameConnection>> dialling =
            CompanionDialer::connect(record, phone, CompanionWire::sessionALPN, true, source.token(), limits);
        // The direct attempt has reached the computer, which never answers.
        QTimer::singleShot(0, [&source] { source.cancel(); });
        EXPECT_TRUE(holds<CancellationError>(failureOf(std::move(dialling))));
        // No relay host was tried after the cancel.
        for (const QString &line : logLines())
            EXPECT_FALSE(line.startsWith("relay ")) << line.toStdString();

        // A token cancelled before the call opens nothing.
        EXPECT_TRUE(holds<CancellationError>(failureOf(CompanionDialer::direct(
            "127.0.0.1", silent.port(), phone, CompanionWire::sessionALPN, QByteArray(32, 'p'), source.token()))));
    }
    expectNothingLeftOpen();
}

} // namespace
