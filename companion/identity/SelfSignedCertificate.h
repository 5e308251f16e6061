#pragma once

#include "crypto/OpenSslHandles.h"

#include <QByteArray>

#include <optional>

namespace sayloom::SelfSignedCertificate {

// A fresh self-signed X.509 v3 certificate for a P-256 private key, DER bytes: random 16-byte
// serial, a random 16-hex-digit common name as issuer and subject, valid from 2026-01-01 to
// 9999-12-31, no extensions, signed with ECDSA-SHA256. Only the key stays the same between calls.
// Nothing when the key is not P-256, random bytes are not available or signing fails.
std::optional<QByteArray> der(const EVP_PKEY *privateKey);

// The exact tbsCertificate of `der` for the given parts (serial and name bytes as drawn).
QByteArray toBeSigned(const QByteArray &serial, const QByteArray &nameBytes, const QByteArray &publicPoint);

// ECDSA over SHA-256 of `message`, in DER form; nothing when signing fails.
std::optional<QByteArray> signSha256(const EVP_PKEY *privateKey, const QByteArray &message);

} // namespace sayloom::SelfSignedCertificate
