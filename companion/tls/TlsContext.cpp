#include "tls/TlsContext.h"

#include "identity/SPKI.h"
#include "tls/TlsStream.h"

namespace sayloom {

std::shared_ptr<TlsContext> TlsContext::create(Settings settings)
{
    std::shared_ptr<TlsContext> context(new TlsContext);
    context->m_settings = std::move(settings);
    const Settings &s = context->m_settings;
    for (const QByteArray &alpn : s.alpns) {
        if (alpn.isEmpty() || alpn.size() > 255)
            return nullptr;
        context->m_alpnWire.append(char(alpn.size()));
        context->m_alpnWire += alpn;
    }

    SSL_CTX *ctx = SSL_CTX_new(s.role == Role::client ? TLS_client_method() : TLS_server_method());
    if (!ctx)
        return nullptr;
    context->m_context.reset(ctx);
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) != 1
        || SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1)
        return nullptr;
    // Every connection makes a full handshake: no tickets, no cache, nothing to resume.
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    if (s.identity) {
        if (SSL_CTX_use_certificate(ctx, s.identity->certificate()) != 1
            || SSL_CTX_use_PrivateKey(ctx, s.identity->privateKey().get()) != 1
            || SSL_CTX_check_private_key(ctx) != 1)
            return nullptr;
    }

    if (s.role == Role::client) {
        if (!context->m_alpnWire.isEmpty()
            && SSL_CTX_set_alpn_protos(ctx, reinterpret_cast<const unsigned char *>(context->m_alpnWire.constData()),
                                       unsigned(context->m_alpnWire.size()))
                   != 0)
            return nullptr;
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    } else {
        if (!context->m_alpnWire.isEmpty())
            SSL_CTX_set_alpn_select_cb(ctx, &TlsContext::selectProtocol, context.get());
        int mode = SSL_VERIFY_NONE;
        if (s.requireClientCertificate)
            mode = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
        SSL_CTX_set_verify(ctx, mode, nullptr);
    }
    // Replaces chain building, trust store, host name and date checks.
    SSL_CTX_set_cert_verify_callback(ctx, &TlsContext::verifyCertificate, context.get());
    return context;
}

int TlsContext::verifyCertificate(X509_STORE_CTX *store, void *argument)
{
    const auto *context = static_cast<const TlsContext *>(argument);
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (!context->m_settings.verify)
        return 1;
    const std::optional<QByteArray> fingerprint = SPKI::fingerprintOfCertificate(X509_STORE_CTX_get0_cert(store));
    std::optional<QByteArray> alpn;
    const unsigned char *selected = nullptr;
    unsigned int selectedLength = 0;
    if (ssl)
        SSL_get0_alpn_selected(ssl, &selected, &selectedLength);
    if (selected && selectedLength > 0)
        alpn = QByteArray(reinterpret_cast<const char *>(selected), qsizetype(selectedLength));
    if (context->m_settings.verify(fingerprint, alpn))
        return 1;
    if (ssl)
        if (auto *stream = static_cast<TlsStream *>(SSL_get_app_data(ssl)))
            stream->notePeerRefused();
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

int TlsContext::selectProtocol(SSL *, const unsigned char **out, unsigned char *outLength, const unsigned char *in,
                               unsigned int inLength, void *argument)
{
    const auto *context = static_cast<const TlsContext *>(argument);
    unsigned char *chosen = nullptr;
    unsigned char chosenLength = 0;
    const auto *server = reinterpret_cast<const unsigned char *>(context->m_alpnWire.constData());
    if (SSL_select_next_proto(&chosen, &chosenLength, server, unsigned(context->m_alpnWire.size()), in, inLength)
        != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_ALERT_FATAL;   // no_application_protocol
    *out = chosen;
    *outLength = chosenLength;
    return SSL_TLSEXT_ERR_OK;
}

} // namespace sayloom
