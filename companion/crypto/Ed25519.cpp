#include "crypto/Ed25519.h"

namespace sayloom::Ed25519 {

namespace {

std::optional<QByteArray> rawBytes(const EVP_PKEY *key, bool privatePart)
{
    if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519)
        return std::nullopt;
    QByteArray bytes(32, Qt::Uninitialized);
    size_t length = size_t(bytes.size());
    const int result = privatePart
        ? EVP_PKEY_get_raw_private_key(key, reinterpret_cast<unsigned char *>(bytes.data()), &length)
        : EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(bytes.data()), &length);
    if (result != 1 || length != 32)
        return std::nullopt;
    return bytes;
}

} // namespace

KeyPointer generate()
{
    return adoptKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
}

KeyPointer fromPrivateBytes(const QByteArray &raw)
{
    if (raw.size() != privateKeySize)
        return {};
    return adoptKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char *>(raw.constData()),
                                                 size_t(raw.size())));
}

std::optional<QByteArray> privateBytes(const EVP_PKEY *key)
{
    return rawBytes(key, true);
}

std::optional<QByteArray> publicBytes(const EVP_PKEY *key)
{
    return rawBytes(key, false);
}

std::optional<QByteArray> sign(const EVP_PKEY *key, const QByteArray &message)
{
    UniqueEvpMdContext context(EVP_MD_CTX_new());
    QByteArray signature(signatureSize, Qt::Uninitialized);
    size_t length = size_t(signature.size());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, const_cast<EVP_PKEY *>(key)) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()))
               != 1
        || length != size_t(signatureSize))
        return std::nullopt;
    return signature;
}

bool verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    if (publicKey.size() != publicKeySize || signature.size() != signatureSize)
        return false;
    KeyPointer key = adoptKey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()), 32));
    UniqueEvpMdContext context(EVP_MD_CTX_new());
    return key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size()))
               == 1;
}

} // namespace sayloom::Ed25519
