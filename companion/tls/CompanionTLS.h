#pragma once

#include "identity/RemoteIdentity.h"
#include "tls/TlsContext.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <variant>

namespace sayloom {

class TlsStream;

// TLS settings of direct companion connections: TLS 1.3 only, both sides present their self-signed
// certificates, and each accepts the other by key fingerprint and agreed channel alone.
namespace CompanionTLS {

// The phone asks for exactly one channel; the computer's listener offers all three.
struct Client {
    QByteArray alpn;
};
struct Server {};
using Role = std::variant<Client, Server>;

// A client sends the server name "sayloom" whatever it dials; a server requires a client
// certificate. `verify` sees the peer's fingerprint and the agreed ALPN id.
std::shared_ptr<TlsContext> context(const RemoteIdentity &identity, const Role &role,
                                    TlsContext::VerifyFunction verify);

// A client's pin decision: the peer's fingerprint equals `pin`, byte for byte.
TlsContext::VerifyFunction pinnedTo(QByteArray pin);

std::optional<QByteArray> peerFingerprint(const TlsStream &stream);
std::optional<QByteArray> negotiatedALPN(const TlsStream &stream);

} // namespace CompanionTLS

} // namespace sayloom
