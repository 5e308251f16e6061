#include "CompanionTestPeers.h"
#include "TestRelay.h"
#include "TestSupport.h"

#include "crypto/Ed25519.h"
#include "identity/Base64URL.h"
#include "records/HandshakeRecords.h"
#include "relay/RelayFrames.h"
#include "relay/RelayProof.h"
#include "relay/RelayTLS.h"
#include "tls/CompanionTLS.h"
#include "tls/TcpOptions.h"
#include "wire/CompanionWire.h"

#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QSslServer>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

// A TLS connection to the relay in one of its roles, pinned to the relay's key.
QCoro::Task<std::unique_ptr<TlsStream>> dialRelay(const RelayEntry &entry, QByteArray alpn)
{
    std::exception_ptr error;
    std::unique_ptr<TlsStream> stream =
        co_await dialOnLoopback(RelayTLS::context(entry.pinData(), std::move(alpn)), quint16(entry.port), error);
    if (error)
        std::rethrow_exception(error);
    co_return std::move(stream);
}

template <class T>
T expectMessage(TlsStream &stream)
{
    const RelayWire::Message message = runSync(RelayFrames::read(stream));
    EXPECT_TRUE(std::holds_alternative<T>(message)) << "kind " << int(RelayWire::kindOf(message));
    return std::holds_alternative<T>(message) ? std::get<T>(message) : T();
}

RelayWire::Failure::Reason readFailure(TlsStream &stream)
{
    try {
        runSync(RelayFrames::read(stream));
    } catch (const RelayWire::Failure &failure) {
        return failure.reason();
    }
    ADD_FAILURE() << "the read did not fail";
    return RelayWire::Failure::Reason::malformed;
}

// The computer's end of a control link, as the companion service runs it.
struct ControlLink {
    std::unique_ptr<TlsStream> stream;
    RelayWire::Hello hello;
    RelayWire::Ready ready;
};

class RelayConversationTest : public ::testing::Test {
protected:
    KeyPointer relayKey = Ed25519::generate();
    QByteArray relayPublicKey = *Ed25519::publicBytes(relayKey.get());

    ControlLink openControlLink(TestRelay &relay)
    {
        ControlLink link;
        link.stream = runSync(dialRelay(relay.entry(), RelayTLS::macALPN));
        EXPECT_EQ(link.stream->negotiatedALPN(), RelayTLS::macALPN);
        link.hello = expectMessage<RelayWire::Hello>(*link.stream);
        EXPECT_TRUE(link.hello.features & RelayWire::ed25519Feature);
        const std::optional<RelayWire::Auth> auth = RelayProof::makeAuth(
            *RelayProof::exporter(*link.stream), link.hello.nonce, relay.options().name, relayKey.get());
        EXPECT_TRUE(auth.has_value());
        RelayFrames::send(*link.stream, *auth);
        link.ready = expectMessage<RelayWire::Ready>(*link.stream);
        return link;
    }
};

} // namespace

TEST_F(RelayConversationTest, ControlLinkHelloAuthReadyPingPongOnBothEnds)
{
    TestRelay relay;
    ControlLink link = openControlLink(relay);

    // The relay accepted the proof and named the computer as a phone will compute it.
    RelayAccess access;
    access.relayKey = Base64URL::encode(relayPublicKey);
    const QByteArray expectedID = *access.relayID(relay.options().name);
    EXPECT_EQ(link.ready.relayID, expectedID);
    EXPECT_EQ(link.ready.pingEvery, 15);
    EXPECT_EQ(relay.connectedMacs(), QList<QByteArray>{expectedID});
    EXPECT_EQ(relay.refusedAuthCount(), 0);

    // The computer pings and the relay answers with the same number.
    RelayFrames::send(*link.stream, RelayWire::Ping{1, {}});
    EXPECT_EQ(expectMessage<RelayWire::Pong>(*link.stream).n, 1u);
    RelayFrames::send(*link.stream, RelayWire::Ping{2, {}});
    EXPECT_EQ(expectMessage<RelayWire::Pong>(*link.stream).n, 2u);

    // The relay pings and the computer answers.
    ASSERT_TRUE(relay.ping(expectedID, 77));
    const RelayWire::Ping ping = expectMessage<RelayWire::Ping>(*link.stream);
    EXPECT_EQ(ping.n, 77u);
    RelayFrames::send(*link.stream, RelayWire::Pong{ping.n, {}});
    ASSERT_TRUE(waitUntil([&] { return !relay.pongs().isEmpty(); }));
    EXPECT_EQ(relay.pongs(), QList<std::uint64_t>{77});
}

TEST_F(RelayConversationTest, AProofForAnotherConnectionNonceOrNameIsRefused)
{
    TestRelay relay;
    ControlLink other = openControlLink(relay);
    const QByteArray otherExporter = *RelayProof::exporter(*other.stream);

    enum class Spoil { connection, nonce, name, key };
    for (const Spoil spoil : {Spoil::connection, Spoil::nonce, Spoil::name, Spoil::key}) {
        std::unique_ptr<TlsStream> stream = runSync(dialRelay(relay.entry(), RelayTLS::macALPN));
        const RelayWire::Hello hello = expectMessage<RelayWire::Hello>(*stream);
        QByteArray exporter = *RelayProof::exporter(*stream);
        QByteArray nonce = hello.nonce;
        QString name = relay.options().name;
        if (spoil == Spoil::connection)
            exporter = otherExporter;
        if (spoil == Spoil::nonce)
            nonce = other.hello.nonce;
        if (spoil == Spoil::name)
            name = QStringLiteral("another-relay");
        RelayWire::Auth auth = *RelayProof::makeAuth(exporter, nonce, name, relayKey.get());
        if (spoil == Spoil::key)
            auth.publicKey = *Ed25519::publicBytes(Ed25519::generate().get());
        RelayFrames::send(*stream, auth);
        const RelayWire::ErrorMessage error = expectMessage<RelayWire::ErrorMessage>(*stream);
        EXPECT_EQ(error.code, RelayWire::ErrorCode::keyRefused);
    }
    EXPECT_EQ(relay.refusedAuthCount(), 4);
    EXPECT_EQ(relay.connectedMacs().size(), 1);
}

TEST_F(RelayConversationTest, UpToEightUnknownOptionalFramesAreSkipped)
{
    TestRelay::Options eight;
    eight.unknownFramesBeforeHello = 8;
    TestRelay relay(eight);
    std::unique_ptr<TlsStream> stream = runSync(dialRelay(relay.entry(), RelayTLS::macALPN));
    expectMessage<RelayWire::Hello>(*stream);

    TestRelay::Options nine;
    nine.unknownFramesBeforeHello = 9;
    TestRelay tooMany(nine);
    std::unique_ptr<TlsStream> refused = runSync(dialRelay(tooMany.entry(), RelayTLS::macALPN));
    EXPECT_EQ(readFailure(*refused), RelayWire::Failure::Reason::malformed);
}

TEST_F(RelayConversationTest, OversizeAndCriticalFramesEndTheRead)
{
    TestRelay relay;
    ControlLink link = openControlLink(relay);
    const QByteArray id = link.ready.relayID;

    relay.sendRawToMac(id, QByteArray::fromHex("004106") + QByteArray(65, '\0'));   // ping of 65 bytes
    EXPECT_EQ(readFailure(*link.stream), RelayWire::Failure::Reason::tooLong);

    ControlLink second = openControlLink(relay);
    relay.sendRawToMac(id, QByteArray::fromHex("000009"));
    EXPECT_EQ(readFailure(*second.stream), RelayWire::Failure::Reason::unknownCritical);

    ControlLink third = openControlLink(relay);
    relay.sendRawToMac(id, QByteArray::fromHex("040180") + QByteArray(1025, 'x'));
    EXPECT_EQ(readFailure(*third.stream), RelayWire::Failure::Reason::tooLong);

    ControlLink fourth = openControlLink(relay);
    relay.sendRawToMac(id, QByteArray::fromHex("040080") + QByteArray(1024, 'x') + RelayWire::encode(RelayWire::Ping{9, {}}));
    EXPECT_EQ(expectMessage<RelayWire::Ping>(*fourth.stream).n, 9u);
}

TEST_F(RelayConversationTest, AReplacedLinkIsToldBye)
{
    TestRelay relay;
    ControlLink first = openControlLink(relay);
    ControlLink second = openControlLink(relay);
    EXPECT_EQ(expectMessage<RelayWire::Bye>(*first.stream).reason, RelayWire::ByeReason::replaced);
    EXPECT_EQ(second.ready.relayID, first.ready.relayID);
}

TEST_F(RelayConversationTest, ACleanCloseBeforeOrInsideAFrameIsClosed)
{
    TestRelay relay;
    ControlLink link = openControlLink(relay);
    ASSERT_TRUE(relay.closeMac(link.ready.relayID));
    EXPECT_THROW(runSync(RelayFrames::read(*link.stream)), RelayFrames::ReadError);

    ControlLink cut = openControlLink(relay);
    relay.sendRawToMac(cut.ready.relayID, QByteArray::fromHex("0008"));
    ASSERT_TRUE(relay.closeMac(cut.ready.relayID));
    EXPECT_THROW(runSync(RelayFrames::read(*cut.stream)), RelayFrames::ReadError);
}

TEST_F(RelayConversationTest, TheRelaysKeyIsCheckedAgainstThePins)
{
    TestRelay relay;
    RelayEntry wrongPin = relay.entry();
    wrongPin.pins = {Base64URL::encode(newIdentity().fingerprint())};
    RelayEntry noPins = relay.entry();
    noPins.pins.clear();
    RelayEntry secondPin = relay.entry();
    secondPin.pins.prepend(Base64URL::encode(QByteArray(32, '\1')));
    for (const RelayEntry &entry : {wrongPin, noPins}) {
        std::exception_ptr error;
        runSync(dialOnLoopback(RelayTLS::context(entry.pinData(), RelayTLS::macALPN), quint16(entry.port), error));
        EXPECT_EQ(tlsErrorReason(error), TlsError::Reason::peerRefused);
    }
    std::exception_ptr error;
    runSync(dialOnLoopback(RelayTLS::context(secondPin.pinData(), RelayTLS::macALPN), quint16(secondPin.port), error));
    EXPECT_FALSE(error);
}

TEST_F(RelayConversationTest, ARelayPresentingP384OrRsaIsRefusedWhateverThePins)
{
    for (const KeyKind kind : {KeyKind::p384, KeyKind::rsa2048}) {
        const ForeignCredentials credentials = foreignCredentials(kind, -3600, 3600);
        QSslServer server;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(credentials.certificate);
        configuration.setPrivateKey(credentials.sslKey);
        configuration.setProtocol(QSsl::TlsV1_3);
        server.setSslConfiguration(configuration);
        server.listen(QHostAddress::LocalHost, 0);
        std::exception_ptr error;
        runSync(dialOnLoopback(RelayTLS::context({QByteArray(32, '\1'), newIdentity().fingerprint()}, RelayTLS::dataALPN),
                               server.serverPort(), error));
        EXPECT_EQ(tlsErrorReason(error), TlsError::Reason::peerRefused);
    }
}

TEST_F(RelayConversationTest, ADialWithoutTheComputerGetsErrorOne)
{
    TestRelay relay;
    std::unique_ptr<TlsStream> phone = runSync(dialRelay(relay.entry(), RelayTLS::deviceALPN));
    RelayFrames::send(*phone, RelayWire::Dial{RelayWire::greaseFeatures(), QByteArray(16, 'x'),
                                              CompanionWire::sessionALPN, QByteArray(16, 't'),
                                              {RelayWire::greaseExt()}});
    EXPECT_EQ(expectMessage<RelayWire::ErrorMessage>(*phone).code, RelayWire::ErrorCode::macNotConnected);
}

TEST_F(RelayConversationTest, APhoneIsSplicedToTheComputerAndCompanionTlsRunsInside)
{
    TestRelay relay;
    ControlLink link = openControlLink(relay);

    // The phone dials the computer by the identifier it computes itself.
    RelayAccess access;
    access.relayKey = Base64URL::encode(relayPublicKey);
    access.ticket = Base64URL::encode(QByteArray(16, 'T'));
    std::unique_ptr<TlsStream> phone = runSync(dialRelay(relay.entry(), RelayTLS::deviceALPN));
    RelayFrames::send(*phone, RelayWire::Dial{RelayWire::greaseFeatures(), *access.relayID(relay.options().name),
                                              CompanionWire::sessionALPN, access.ticketData(),
                                              {RelayWire::greaseExt()}});

    // The relay announces it; the computer opens a data connection and accepts it.
    const RelayWire::Incoming incoming = expectMessage<RelayWire::Incoming>(*link.stream);
    EXPECT_EQ(incoming.ticket, QByteArray(16, 'T'));
    EXPECT_EQ(incoming.service, CompanionWire::sessionALPN);
    std::unique_ptr<TlsStream> data = runSync(dialRelay(relay.entry(), RelayTLS::dataALPN));
    RelayFrames::send(*data, RelayWire::Accept{incoming.token, {}});
    expectMessage<RelayWire::Spliced>(*data);
    expectMessage<RelayWire::Connected>(*phone);

    // Inside the joined streams the phone and the computer run their own pinned TLS.
    const RemoteIdentity mac = newIdentity();
    const RemoteIdentity phoneIdentity = newIdentity();
    TlsStream *phoneSide = phone.release();
    TlsStream *macSide = data.release();
    TlsStream inner(CompanionTLS::context(phoneIdentity, CompanionTLS::Client{CompanionWire::sessionALPN},
                                          CompanionTLS::pinnedTo(mac.fingerprint())),
                    phoneSide);
    const auto verify = [&](const std::optional<QByteArray> &fingerprint, const std::optional<QByteArray> &alpn) {
        return fingerprint == phoneIdentity.fingerprint() && alpn == CompanionWire::sessionALPN;
    };
    TlsStream innerServer(CompanionTLS::context(mac, CompanionTLS::Server{}, verify), macSide);
    QCoro::Task<> serverHandshake = innerServer.handshake();
    runSync(inner.handshake());
    runSync(std::move(serverHandshake));
    EXPECT_EQ(innerServer.peerFingerprint(), phoneIdentity.fingerprint());

    runSync(CompanionWire::send(inner, CompanionWire::encodeJSON(QJsonObject{{"op", "hello"}})));
    EXPECT_EQ(runSync(CompanionWire::receive(innerServer, CompanionWire::maxFrame)), R"({"op":"hello"})");
    const QByteArray big(200000, 'z');
    runSync(CompanionWire::send(innerServer, big));
    EXPECT_EQ(runSync(CompanionWire::receive(inner, CompanionWire::maxBlobFrame)), big);
    EXPECT_EQ(relay.splicedCount(), 1);
}
