#include "tls/CompanionTLS.h"

#include "wire/CompanionWire.h"
#include "crypto/Crypto.h"
#include "tls/TlsStream.h"

namespace sayloom::CompanionTLS {

std::shared_ptr<TlsContext> context(const RemoteIdentity &identity, const Role &role,
                                    TlsContext::VerifyFunction verify)
{
    TlsContext::Settings settings;
    settings.identity = identity;
    settings.verify = std::move(verify);
    if (const auto *client = std::get_if<Client>(&role)) {
        settings.role = TlsContext::Role::client;
        settings.alpns = {client->alpn};
        settings.serverName = CompanionWire::serverName;
    } else {
        settings.role = TlsContext::Role::server;
        settings.alpns = CompanionWire::serverALPNs;
        settings.requireClientCertificate = true;
    }
    return TlsContext::create(std::move(settings));
}

TlsContext::VerifyFunction pinnedTo(QByteArray pin)
{
    return [pin = std::move(pin)](const std::optional<QByteArray> &fingerprint, const std::optional<QByteArray> &) {
        return fingerprint && !pin.isEmpty() && Crypto::constantTimeEqual(*fingerprint, pin);
    };
}

std::optional<QByteArray> peerFingerprint(const TlsStream &stream)
{
    return stream.peerFingerprint();
}

std::optional<QByteArray> negotiatedALPN(const TlsStream &stream)
{
    return stream.negotiatedALPN();
}

} // namespace sayloom::CompanionTLS
