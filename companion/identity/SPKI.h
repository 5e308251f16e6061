#pragma once

#include "crypto/OpenSslHandles.h"

#include <QByteArray>

#include <optional>

namespace sayloom::SPKI {

// The fixed 26 bytes in front of a P-256 point in its SubjectPublicKeyInfo.
extern const QByteArray p256Prefix;

// The 91-byte SubjectPublicKeyInfo of a 65-byte uncompressed P-256 point.
QByteArray der(const QByteArray &x963);
// SHA-256 of `der(x963)`: the key fingerprint, 32 bytes.
QByteArray fingerprint(const QByteArray &x963);
// The fingerprint of a key's public half; nothing unless it is a P-256 key.
std::optional<QByteArray> fingerprintOfKey(const EVP_PKEY *key);
// The fingerprint of a certificate's public key; nothing unless it is a P-256 key.
std::optional<QByteArray> fingerprintOfCertificate(const X509 *certificate);

} // namespace sayloom::SPKI
