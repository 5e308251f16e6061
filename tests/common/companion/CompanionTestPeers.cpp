#include "CompanionTestPeers.h"

#include "TestSupport.h"
#include "identity/RemoteKey.h"
#include "tls/CompanionTLS.h"
#include "tls/TcpOptions.h"
#include "wire/CompanionWire.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace sayloom::testing {

RemoteIdentity newIdentity()
{
    std::optional<RemoteIdentity> identity = RemoteIdentity::create(RemoteKey::generate());
    if (!identity)
        throw std::runtime_error("no identity");
    return *identity;
}

LoopbackListener::LoopbackListener()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot listen on loopback");
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackListener::takePending);
}

void LoopbackListener::takePending()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(nullptr);
        TcpOptions::apply(*socket);
        m_accepted.append(socket);
    }
    if (m_waiter && !m_accepted.isEmpty()) {
        m_waiter->resume(m_accepted.takeFirst());
        m_waiter.reset();
    }
}

QCoro::Task<QTcpSocket *> LoopbackListener::accept()
{
    if (!m_accepted.isEmpty())
        co_return m_accepted.takeFirst();
    m_waiter.emplace();
    QFuture<QTcpSocket *> next = m_waiter->future();
    co_return co_await next;
}

namespace {

QCoro::Task<std::unique_ptr<TlsStream>> serverSide(LoopbackListener &listener, std::shared_ptr<TlsContext> context,
                                                   std::exception_ptr &error)
{
    QTcpSocket *socket = co_await listener.accept();
    auto stream = std::make_unique<TlsStream>(std::move(context), socket);
    try {
        co_await stream->handshake();
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::move(stream);
}

} // namespace

QCoro::Task<std::unique_ptr<TlsStream>> dialOnLoopback(std::shared_ptr<TlsContext> context, quint16 port,
                                                       std::exception_ptr &error, QString host)
{
    std::unique_ptr<QTcpSocket> socket = co_await TcpOptions::connect(host, port);
    auto stream = std::make_unique<TlsStream>(std::move(context), socket.release());
    try {
        co_await stream->handshake();
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::move(stream);
}

QCoro::Task<LoopbackConnection> connectOnLoopback(std::shared_ptr<TlsContext> clientContext,
                                                  std::shared_ptr<TlsContext> serverContext, QString host)
{
    LoopbackListener listener;
    LoopbackConnection connection;
    QCoro::Task<std::unique_ptr<TlsStream>> server = serverSide(listener, serverContext, connection.serverError);
    QCoro::Task<std::unique_ptr<TlsStream>> client =
        dialOnLoopback(clientContext, listener.port(), connection.clientError, host);
    connection.client = co_await client;
    connection.server = co_await server;
    co_return std::move(connection);
}

QCoro::Task<LoopbackConnection> connectCompanionOnLoopback(QByteArray alpn)
{
    const RemoteIdentity mac = newIdentity();
    const RemoteIdentity phone = newIdentity();
    const auto acceptEveryone = [](const std::optional<QByteArray> &, const std::optional<QByteArray> &) {
        return true;
    };
    std::shared_ptr<TlsContext> client =
        CompanionTLS::context(phone, CompanionTLS::Client{std::move(alpn)}, CompanionTLS::pinnedTo(mac.fingerprint()));
    std::shared_ptr<TlsContext> server = CompanionTLS::context(mac, CompanionTLS::Server{}, acceptEveryone);
    co_return co_await connectOnLoopback(std::move(client), std::move(server));
}

void deliverAlone(TlsStream &writer, TlsStream &reader, const QByteArray &bytes)
{
    int arrivals = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&reader, &QIODevice::readyRead, [&arrivals] { ++arrivals; });
    writer.write(bytes);
    const bool arrived = waitUntil([&] { return arrivals > 0 || reader.isFinished(); });
    QObject::disconnect(counting);
    if (!arrived)
        throw std::runtime_error("the bytes never reached the reader");
}

QJsonObject jsonObject(const char *text)
{
    return CompanionWire::decodeJSON(QByteArray(text)).value_or(QJsonObject());
}

std::optional<TlsError::Reason> tlsErrorReason(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const TlsError &tlsError) {
        return tlsError.reason();
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

KeyPointer makeKey(KeyKind kind)
{
    switch (kind) {
    case KeyKind::p256:
        return RemoteKey::generate();
    case KeyKind::p384:
        return adoptKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp384r1"));
    case KeyKind::rsa2048:
        return adoptKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)));
    }
    return {};
}

ForeignCredentials credentialsFor(KeyPointer key, X509 *certificate)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char *data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    const QByteArray certificatePem(data, length);
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    length = BIO_get_mem_data(bio, &data);
    const QByteArray keyPem(data, length);
    BIO_free(bio);
    ForeignCredentials credentials;
    credentials.certificate = QSslCertificate(certificatePem, QSsl::Pem);
    credentials.sslKey =
        QSslKey(keyPem, EVP_PKEY_is_a(key.get(), "RSA") ? QSsl::Rsa : QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    credentials.key = std::move(key);
    return credentials;
}

} // namespace

ForeignCredentials foreignCredentials(KeyKind kind, long notBefore, long notAfter, KeyPointer key)
{
    if (!key)
        key = makeKey(kind);
    UniqueX509 certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), notAfter);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME *name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("peer"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509_sign(certificate.get(), key.get(), EVP_sha256());
    return credentialsFor(std::move(key), certificate.get());
}

ForeignCredentials credentialsOf(const RemoteIdentity &identity)
{
    return credentialsFor(identity.privateKey(), identity.certificate());
}

} // namespace sayloom::testing
