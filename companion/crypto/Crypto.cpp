#include "crypto/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace sayloom::Crypto {

QByteArray sha256(const QByteArray &data)
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), reinterpret_cast<unsigned char *>(digest.data()),
                   &length, EVP_sha256(), nullptr) != 1
        || length != 32)
        return {};
    return digest;
}

Sha256Stream::Sha256Stream() : m_context(EVP_MD_CTX_new())
{
    m_failed = !m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1;
}

void Sha256Stream::add(const QByteArray &piece)
{
    if (!m_failed && !piece.isEmpty())
        m_failed = EVP_DigestUpdate(m_context.get(), piece.constData(), size_t(piece.size())) != 1;
}

QByteArray Sha256Stream::finish()
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (m_failed || EVP_DigestFinal_ex(m_context.get(), reinterpret_cast<unsigned char *>(digest.data()), &length) != 1
        || length != 32)
        return {};
    m_failed = true;
    return digest;
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data)
{
    QByteArray code(32, Qt::Uninitialized);
    size_t length = 0;
    // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
    static const unsigned char emptyKey = 0;
    const void *keyBytes = key.isEmpty() ? static_cast<const void *>(&emptyKey) : key.constData();
    char digest[] = "SHA256";
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, digest, nullptr, keyBytes, size_t(key.size()),
                   reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
                   reinterpret_cast<unsigned char *>(code.data()), size_t(code.size()), &length)
        || length != 32)
        return {};
    return code;
}

std::optional<QByteArray> randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        return std::nullopt;
    return bytes;
}

bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace sayloom::Crypto
