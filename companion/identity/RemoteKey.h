#pragma once

#include "crypto/OpenSslHandles.h"

#include <QByteArray>

#include <optional>

namespace sayloom::RemoteKey {

inline constexpr int publicPointSize = 65;   // 0x04, X, Y
inline constexpr int storedFormSize = 97;    // 0x04, X, Y, D

// A new random P-256 private key, in memory only.
KeyPointer generate();
// The stored form 04 ‖ X ‖ Y ‖ D, D always 32 bytes; nothing for anything but a P-256 private key.
std::optional<QByteArray> exportKey(const EVP_PKEY *key);
// A private key from its stored form; nothing for another length, a point off the curve or a
// scalar that does not belong to the point.
KeyPointer importKey(const QByteArray &stored);
// The 65-byte uncompressed public point of a P-256 key; nothing for any other key.
std::optional<QByteArray> publicBytes(const EVP_PKEY *key);

} // namespace sayloom::RemoteKey
