#pragma once

#include "crypto/OpenSslHandles.h"

#include <QByteArray>

#include <optional>

namespace sayloom::Crypto {

// Hashes, codes and random bytes of the kit, all through OpenSSL's EVP interfaces.
QByteArray sha256(const QByteArray &data);

// SHA-256 of data given in pieces of any size.
class Sha256Stream {
public:
    Sha256Stream();
    void add(const QByteArray &piece);
    // The 32-byte digest; empty when OpenSSL failed. Ends the stream.
    QByteArray finish();

private:
    UniqueEvpMdContext m_context;
    bool m_failed = false;
};
QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);
// Bytes from the cryptographic random source; nothing when it cannot deliver.
std::optional<QByteArray> randomBytes(int count);
// Compares two byte strings without an early exit on the first difference.
bool constantTimeEqual(const QByteArray &a, const QByteArray &b);

} // namespace sayloom::Crypto
