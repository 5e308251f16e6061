#include "CompanionTestPeers.h"
#include "TestSupport.h"

#include "identity/SPKI.h"
#include "tls/CompanionTLS.h"
#include "tls/TcpOptions.h"
#include "wire/CompanionWire.h"

#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

// What the computer's side saw in its peer check.
struct ServerView {
    std::optional<QByteArray> fingerprint;
    std::optional<QByteArray> alpn;
    int calls = 0;
};

TlsContext::VerifyFunction acceptingServer(std::shared_ptr<ServerView> view, bool accept = true)
{
    return [view, accept](const std::optional<QByteArray> &fingerprint, const std::optional<QByteArray> &alpn) {
        view->fingerprint = fingerprint;
        view->alpn = alpn;
        ++view->calls;
        return accept && fingerprint.has_value() && alpn.has_value();
    };
}

class CompanionTlsTest : public ::testing::Test {
protected:
    RemoteIdentity mac = newIdentity();
    RemoteIdentity phone = newIdentity();
    std::shared_ptr<ServerView> view = std::make_shared<ServerView>();

    std::shared_ptr<TlsContext> serverContext(bool accept = true)
    {
        return CompanionTLS::context(mac, CompanionTLS::Server{}, acceptingServer(view, accept));
    }
    std::shared_ptr<TlsContext> clientContext(const QByteArray &alpn, const QByteArray &pin)
    {
        return CompanionTLS::context(phone, CompanionTLS::Client{alpn}, CompanionTLS::pinnedTo(pin));
    }
};

// A Qt TLS server presenting the given credentials, TLS 1.3 or 1.2 only.
class ForeignServer {
public:
    ForeignServer(const ForeignCredentials &credentials, QSsl::SslProtocol protocol = QSsl::TlsV1_3)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(credentials.certificate);
        configuration.setPrivateKey(credentials.sslKey);
        configuration.setProtocol(protocol);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(configuration);
        server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server.serverPort(); }

    QSslServer server;
};

// A Qt TLS client; with credentials it presents them as its certificate.
std::unique_ptr<QSslSocket> foreignClient(quint16 port, QSsl::SslProtocol protocol,
                                          const std::optional<ForeignCredentials> &credentials,
                                          const QByteArray &alpn = CompanionWire::sessionALPN)
{
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(protocol);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setAllowedNextProtocols({alpn});
    if (credentials) {
        configuration.setLocalCertificate(credentials->certificate);
        configuration.setPrivateKey(credentials->sslKey);
    }
    socket->setSslConfiguration(configuration);
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port, QStringLiteral("sayloom"));
    return socket;
}

// How our server's side of one connection ended (a task cannot carry an exception_ptr itself).
struct ServedOutcome {
    std::exception_ptr error;
};

// Runs our server's side of one connection from a foreign client.
QCoro::Task<ServedOutcome> serveOnce(LoopbackListener &listener, std::shared_ptr<TlsContext> context)
{
    QTcpSocket *socket = co_await listener.accept();
    TlsStream stream(std::move(context), socket);
    try {
        co_await stream.handshake();
        // In TLS 1.3 the server finishes after the client: a refused client certificate shows here.
        co_await stream.readExactly(1);
    } catch (...) {
        co_return ServedOutcome{std::current_exception()};
    }
    co_return ServedOutcome{};
}

} // namespace

TEST_F(CompanionTlsTest, EachChannelIsAgreedByItsALPN)
{
    for (const QByteArray &alpn : CompanionWire::serverALPNs) {
        LoopbackConnection connection = runSync(connectOnLoopback(clientContext(alpn, mac.fingerprint()), serverContext()));
        ASSERT_TRUE(connection.established()) << alpn.constData();
        EXPECT_EQ(CompanionTLS::negotiatedALPN(*connection.client), alpn);
        EXPECT_EQ(CompanionTLS::negotiatedALPN(*connection.server), alpn);
        EXPECT_EQ(view->alpn, alpn);
        EXPECT_EQ(view->fingerprint, phone.fingerprint());
        EXPECT_EQ(CompanionTLS::peerFingerprint(*connection.server), phone.fingerprint());
        EXPECT_EQ(CompanionTLS::peerFingerprint(*connection.client), mac.fingerprint());
    }
}

TEST_F(CompanionTlsTest, AnUnknownALPNIsRefusedInTheHandshake)
{
    LoopbackConnection connection =
        runSync(connectOnLoopback(clientContext("sl/9", mac.fingerprint()), serverContext()));
    EXPECT_EQ(tlsErrorReason(connection.clientError), TlsError::Reason::handshakeFailed);
    EXPECT_EQ(tlsErrorReason(connection.serverError), TlsError::Reason::handshakeFailed);
    EXPECT_EQ(view->calls, 0);
}

TEST_F(CompanionTlsTest, AClientOfferingNoALPNReachesTheDecisionWithoutOne)
{
    TlsContext::Settings settings;
    settings.role = TlsContext::Role::client;
    settings.identity = phone;
    settings.serverName = CompanionWire::serverName;
    settings.verify = CompanionTLS::pinnedTo(mac.fingerprint());
    LoopbackConnection connection = runSync(connectOnLoopback(TlsContext::create(settings), serverContext()));
    EXPECT_EQ(view->calls, 1);
    EXPECT_EQ(view->alpn, std::nullopt);
    EXPECT_EQ(view->fingerprint, phone.fingerprint());
    EXPECT_EQ(tlsErrorReason(connection.serverError), TlsError::Reason::peerRefused);
}

TEST_F(CompanionTlsTest, AWrongKeyIsRefusedInsideTheHandshakeAndToldApart)
{
    const RemoteIdentity impostor = newIdentity();
    LoopbackConnection connection =
        runSync(connectOnLoopback(clientContext(CompanionWire::sessionALPN, impostor.fingerprint()), serverContext()));
    EXPECT_EQ(tlsErrorReason(connection.clientError), TlsError::Reason::peerRefused);
    EXPECT_EQ(tlsErrorReason(connection.serverError), TlsError::Reason::handshakeFailed);
    EXPECT_FALSE(connection.client->isEncrypted());

    LoopbackConnection noPin = runSync(connectOnLoopback(clientContext(CompanionWire::sessionALPN, {}), serverContext()));
    EXPECT_EQ(tlsErrorReason(noPin.clientError), TlsError::Reason::peerRefused);
}

TEST_F(CompanionTlsTest, TheServersDecisionRefusesAPhoneBeforeAnyFrame)
{
    LoopbackConnection connection = runSync(
        connectOnLoopback(clientContext(CompanionWire::sessionALPN, mac.fingerprint()), serverContext(false)));
    EXPECT_EQ(tlsErrorReason(connection.serverError), TlsError::Reason::peerRefused);
    EXPECT_EQ(view->fingerprint, phone.fingerprint());
    // TLS 1.3: the client has finished its side; the refusal arrives with its first read.
    ASSERT_TRUE(connection.client);
    EXPECT_THROW(runSync(CompanionWire::receive(*connection.client, CompanionWire::maxFrame)), Error);
}

TEST_F(CompanionTlsTest, AClientWithoutCertificateIsRefused)
{
    TlsContext::Settings settings;
    settings.role = TlsContext::Role::client;
    settings.alpns = {CompanionWire::sessionALPN};
    settings.serverName = CompanionWire::serverName;
    settings.verify = CompanionTLS::pinnedTo(mac.fingerprint());
    LoopbackConnection connection = runSync(connectOnLoopback(TlsContext::create(settings), serverContext()));
    EXPECT_EQ(tlsErrorReason(connection.serverError), TlsError::Reason::handshakeFailed);
    EXPECT_EQ(view->calls, 0);
    EXPECT_THROW(runSync(CompanionWire::receive(*connection.client, CompanionWire::maxFrame)), Error);

    LoopbackListener listener;
    QCoro::Task<ServedOutcome> served = serveOnce(listener, serverContext());
    auto qtClient = foreignClient(listener.port(), QSsl::TlsV1_3, std::nullopt);
    EXPECT_EQ(tlsErrorReason(runSync(std::move(served)).error), TlsError::Reason::handshakeFailed);
}

TEST_F(CompanionTlsTest, ExpiredAndFutureCertificatesPassByPin)
{
    const long day = 24 * 3600;
    for (const auto &[notBefore, notAfter] : {std::pair{-3000 * day, -1000 * day}, std::pair{1000 * day, 3000 * day}}) {
        const ForeignCredentials credentials = foreignCredentials(KeyKind::p256, notBefore, notAfter);
        ForeignServer server(credentials);
        const QByteArray pin = *SPKI::fingerprintOfKey(credentials.key.get());
        std::exception_ptr error;
        std::unique_ptr<TlsStream> stream =
            runSync(dialOnLoopback(clientContext(CompanionWire::sessionALPN, pin), server.port(), error));
        EXPECT_FALSE(error);
        EXPECT_TRUE(stream->isEncrypted());
    }
}

TEST_F(CompanionTlsTest, P384AndRsaPeersFailWhateverThePin)
{
    for (const KeyKind kind : {KeyKind::p384, KeyKind::rsa2048}) {
        const ForeignCredentials credentials = foreignCredentials(kind, -3600, 3600);
        ForeignServer server(credentials);
        std::exception_ptr error;
        runSync(dialOnLoopback(clientContext(CompanionWire::sessionALPN, mac.fingerprint()), server.port(), error));
        EXPECT_EQ(tlsErrorReason(error), TlsError::Reason::peerRefused);

        LoopbackListener listener;
        view->calls = 0;
        QCoro::Task<ServedOutcome> served = serveOnce(listener, serverContext());
        auto qtClient = foreignClient(listener.port(), QSsl::TlsV1_3, credentials);
        EXPECT_EQ(tlsErrorReason(runSync(std::move(served)).error), TlsError::Reason::peerRefused);
        EXPECT_EQ(view->calls, 1);
        EXPECT_EQ(view->fingerprint, std::nullopt);
    }
}

TEST_F(CompanionTlsTest, ATls12OnlyPeerCannotConnect)
{
    const ForeignCredentials credentials = credentialsOf(mac);
    ForeignServer server(credentials, QSsl::TlsV1_2);
    std::exception_ptr error;
    runSync(dialOnLoopback(clientContext(CompanionWire::sessionALPN, mac.fingerprint()), server.port(), error));
    EXPECT_EQ(tlsErrorReason(error), TlsError::Reason::handshakeFailed);

    LoopbackListener listener;
    QCoro::Task<ServedOutcome> served = serveOnce(listener, serverContext());
    auto qtClient = foreignClient(listener.port(), QSsl::TlsV1_2, credentialsOf(phone));
    EXPECT_EQ(tlsErrorReason(runSync(std::move(served)).error), TlsError::Reason::handshakeFailed);
    EXPECT_EQ(view->calls, 0);
}

TEST_F(CompanionTlsTest, ASecondConnectionIsAFullHandshake)
{
    const auto client = clientContext(CompanionWire::sessionALPN, mac.fingerprint());
    const auto server = serverContext();
    for (int i = 0; i < 3; ++i) {
        LoopbackConnection connection = runSync(connectOnLoopback(client, server));
        ASSERT_TRUE(connection.established());
        EXPECT_FALSE(connection.client->sessionReused());
        EXPECT_FALSE(connection.server->sessionReused());
        // Both ends present their certificates every time.
        EXPECT_EQ(connection.server->peerFingerprint(), phone.fingerprint());
    }
    EXPECT_EQ(view->calls, 3);
}

TEST_F(CompanionTlsTest, TheServerSeesTheNameSayloomForAnAddressDial)
{
    LoopbackConnection connection =
        runSync(connectOnLoopback(clientContext(CompanionWire::pairALPN, mac.fingerprint()), serverContext()));
    ASSERT_TRUE(connection.established());
    EXPECT_EQ(connection.server->requestedServerName(), QByteArray("sayloom"));
}

TEST_F(CompanionTlsTest, BothEndsExportTheSameKeyingMaterial)
{
    LoopbackConnection first =
        runSync(connectOnLoopback(clientContext(CompanionWire::sessionALPN, mac.fingerprint()), serverContext()));
    LoopbackConnection second =
        runSync(connectOnLoopback(clientContext(CompanionWire::sessionALPN, mac.fingerprint()), serverContext()));
    const auto a = first.client->exportKeyingMaterial("label", 32);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, first.server->exportKeyingMaterial("label", 32));
    EXPECT_NE(a, second.client->exportKeyingMaterial("label", 32));
    EXPECT_NE(a, first.client->exportKeyingMaterial("other", 32));
}

TEST(TcpOptions, ReadBackOnBothEnds)
{
    LoopbackListener listener;
    QCoro::Task<QTcpSocket *> accepted = listener.accept();
    std::unique_ptr<QTcpSocket> client = runSync(TcpOptions::connect(QStringLiteral("127.0.0.1"), listener.port()));
    std::unique_ptr<QTcpSocket> server(runSync(std::move(accepted)));
    for (QTcpSocket *socket : {client.get(), server.get()}) {
        const std::optional<TcpOptions::Readback> options = TcpOptions::read(*socket);
        ASSERT_TRUE(options);
        EXPECT_TRUE(options->noDelay);
        EXPECT_TRUE(options->keepAlive);
        EXPECT_EQ(options->keepAliveIdleSeconds, 5);
        EXPECT_EQ(options->keepAliveIntervalSeconds, 2);
        EXPECT_EQ(options->keepAliveProbeCount, 3);
        EXPECT_EQ(options->userTimeoutMilliseconds, 15000);
    }
}

TEST(TcpOptions, ARefusedConnectFails)
{
    quint16 closedPort = 0;
    {
        LoopbackListener listener;
        closedPort = listener.port();
    }
    try {
        runSync(TcpOptions::connect(QStringLiteral("127.0.0.1"), closedPort));
        ADD_FAILURE() << "connected";
    } catch (const ConnectFailed &failed) {
        // The system's own error number, which tells a refusal from a time-out.
        EXPECT_EQ(failed.errorNumber(), ECONNREFUSED);
        EXPECT_TRUE(failed.isTransient());
    }
}

TEST(TcpOptions, AConnectThatIsNotAnsweredInTimeIsATimeOut)
{
    // An address of the documentation range that nobody answers: the limit ends the wait.
    try {
        runSync(TcpOptions::connect(QStringLiteral("192.0.2.1"), 9, std::chrono::milliseconds(100)));
        ADD_FAILURE() << "connected";
    } catch (const ConnectFailed &failed) {
        ASSERT_TRUE(failed.errorNumber().has_value());
        // Without a route the system refuses at once; otherwise the limit gives ETIMEDOUT.
        EXPECT_TRUE(*failed.errorNumber() == ETIMEDOUT || failed.isTransient()) << *failed.errorNumber();
    }
}
