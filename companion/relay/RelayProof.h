#pragma once

#include "crypto/OpenSslHandles.h"
#include "relay/RelayWire.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sayloom {

class TlsStream;

// The computer's proof on its control link that it holds its relay key, bound to that very TLS
// connection, the relay's nonce and the relay's name. Both ends of the link use these.
namespace RelayProof {

inline constexpr int exporterSize = 32;

// The link's keying material for the proof; nothing before the handshake has completed.
std::optional<QByteArray> exporter(const TlsStream &link);
// The computer's auth message for a relay's hello; nothing when signing fails. It carries random
// features and one random extension.
std::optional<RelayWire::Auth> makeAuth(const QByteArray &exporter, const QByteArray &nonce,
                                        const QString &relayName, const EVP_PKEY *relayKey);
// The relay's check of an auth message against its own exporter, its nonce and its own name.
bool verifyAuth(const RelayWire::Auth &auth, const QByteArray &exporter, const QByteArray &nonce,
                const QString &relayName);

} // namespace RelayProof

} // namespace sayloom
