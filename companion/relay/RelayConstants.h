#pragma once

#include <QByteArray>

namespace sayloom::RelayConstants {

// Fixed texts that only prove a connection or a peer genuine. Our relays hold the same bytes; a
// relay with other values cannot interoperate.

// TLS 1.3 keying-material exporter label of the computer's proof on its control link (22 bytes).
inline const QByteArray exporterLabel = QByteArrayLiteral("sayloom relay proof v1");
// Put in front of what the computer signs in its auth message (17 bytes).
inline const QByteArray macProofContext = QByteArrayLiteral("sayloom-mac-proof");
// Put in front of what a relay identifier is hashed from (16 bytes).
inline const QByteArray relayIdentifierContext = QByteArrayLiteral("sayloom-relay-id");

} // namespace sayloom::RelayConstants
