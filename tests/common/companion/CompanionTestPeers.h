#pragma once

#include "crypto/OpenSslHandles.h"
#include "identity/RemoteIdentity.h"
#include "tls/TlsContext.h"
#include "tls/TlsStream.h"

#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>

#include <QCoroTask>

#include <exception>
#include <memory>

namespace sayloom::testing {

// A fresh P-256 identity.
RemoteIdentity newIdentity();

// A TCP listener on 127.0.0.1 (an ephemeral port) whose accepted sockets carry the companion TCP
// settings.
class LoopbackListener : public QObject {
    Q_OBJECT

public:
    LoopbackListener();
    quint16 port() const { return m_server.serverPort(); }
    // The next accepted socket, owned by the caller.
    QCoro::Task<QTcpSocket *> accept();

private:
    void takePending();

    QTcpServer m_server;
    QList<QTcpSocket *> m_accepted;
    std::optional<OnceContinuation<QTcpSocket *>> m_waiter;
};

// Both ends of one TLS connection on loopback after both handshakes have run. A side whose
// handshake failed keeps its stream (to read its state) and its exception.
struct LoopbackConnection {
    std::unique_ptr<TlsStream> client;
    std::unique_ptr<TlsStream> server;
    std::exception_ptr clientError;
    std::exception_ptr serverError;

    bool established() const { return !clientError && !serverError; }
};
QCoro::Task<LoopbackConnection> connectOnLoopback(std::shared_ptr<TlsContext> clientContext,
                                                  std::shared_ptr<TlsContext> serverContext,
                                                  QString host = QStringLiteral("127.0.0.1"));
// A companion connection on loopback between two fresh identities: the client pinned to the
// server and asking for `alpn`, the server accepting every phone.
QCoro::Task<LoopbackConnection> connectCompanionOnLoopback(QByteArray alpn);
// Writes bytes on one end and waits until the other end's TLS layer has decrypted them (or the
// reader has ended), so that each write arrives on its own.
void deliverAlone(TlsStream &writer, TlsStream &reader, const QByteArray &bytes);
// The JSON object a text holds; an empty object when it holds none.
QJsonObject jsonObject(const char *text);

// A client stream's handshake to a listener of any kind; the stream keeps its failure.
QCoro::Task<std::unique_ptr<TlsStream>> dialOnLoopback(std::shared_ptr<TlsContext> context, quint16 port,
                                                       std::exception_ptr &error,
                                                       QString host = QStringLiteral("127.0.0.1"));

// The kind of TLS error an exception holds, or nothing when it is no `TlsError`.
std::optional<TlsError::Reason> tlsErrorReason(const std::exception_ptr &error);

// Keys and certificates of other kinds than the kit makes, for peers that are not ours
// (`QSslSocket`, `QSslServer`).
enum class KeyKind { p256, p384, rsa2048 };
struct ForeignCredentials {
    KeyPointer key;
    QSslCertificate certificate;
    QSslKey sslKey;
};
// A self-signed certificate valid from `notBefore` to `notAfter` seconds from now (negative: in
// the past). With a given key the certificate carries it.
ForeignCredentials foreignCredentials(KeyKind kind, long notBefore, long notAfter, KeyPointer key = {});
// Credentials made of an identity of ours.
ForeignCredentials credentialsOf(const RemoteIdentity &identity);

} // namespace sayloom::testing
