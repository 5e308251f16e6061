#pragma once

#include "crypto/OpenSslHandles.h"

#include <QByteArray>

#include <optional>

namespace sayloom::Ed25519 {

inline constexpr int publicKeySize = 32;
inline constexpr int privateKeySize = 32;
inline constexpr int signatureSize = 64;

// A new random key; empty when OpenSSL cannot make one.
KeyPointer generate();
// The key from its 32 raw private bytes (the stored form); empty for anything else.
KeyPointer fromPrivateBytes(const QByteArray &raw);
std::optional<QByteArray> privateBytes(const EVP_PKEY *key);
// The 32 raw public bytes.
std::optional<QByteArray> publicBytes(const EVP_PKEY *key);
std::optional<QByteArray> sign(const EVP_PKEY *key, const QByteArray &message);
// False for a key or signature of the wrong size as well as for a wrong signature.
bool verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

} // namespace sayloom::Ed25519
