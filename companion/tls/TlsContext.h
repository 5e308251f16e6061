#pragma once

#include "crypto/OpenSslHandles.h"
#include "identity/RemoteIdentity.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace sayloom {

// The settings of one kind of TLS 1.3 connection, shared by every `TlsStream` made with it: no
// tickets, no session cache, our own peer check in place of chain building. Peers are recognised by
// the fingerprint of the key in their first certificate, never by authorities, names or dates.
class TlsContext {
public:
    enum class Role { client, server };
    // Decides a peer during the handshake from its key fingerprint (absent when it presented no
    // P-256 key) and the agreed ALPN id (absent when none was agreed). False fails the handshake.
    using VerifyFunction =
        std::function<bool(const std::optional<QByteArray> &fingerprint, const std::optional<QByteArray> &alpn)>;

    struct Settings {
        Role role = Role::client;
        std::optional<RemoteIdentity> identity;   // the local certificate and key, when there is one
        // A client offers exactly these; a server picks the first of these that the client offers
        // and fails the handshake when there is none in common.
        QList<QByteArray> alpns;
        QByteArray serverName;                    // what a client sends as SNI; empty sends none
        bool requireClientCertificate = false;    // server only
        VerifyFunction verify;                    // absent: the peer is not checked (a server without
                                                  // client certificates)
    };

    // Nothing when OpenSSL refuses the settings.
    static std::shared_ptr<TlsContext> create(Settings settings);

    SSL_CTX *handle() const { return m_context.get(); }
    const Settings &settings() const { return m_settings; }

private:
    TlsContext() = default;

    static int verifyCertificate(X509_STORE_CTX *store, void *argument);
    static int selectProtocol(SSL *ssl, const unsigned char **out, unsigned char *outLength, const unsigned char *in,
                              unsigned int inLength, void *argument);

    Settings m_settings;
    QByteArray m_alpnWire;   // the ALPN ids in their wire form, length-prefixed
    UniqueSslContext m_context;
};

} // namespace sayloom
