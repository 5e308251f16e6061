#include "identity/SPKI.h"

#include "crypto/Crypto.h"
#include "identity/RemoteKey.h"

namespace sayloom::SPKI {

const QByteArray p256Prefix = QByteArray::fromHex("3059301306072a8648ce3d020106082a8648ce3d030107034200");

QByteArray der(const QByteArray &x963)
{
    QByteArray spki = p256Prefix;
    spki += x963;
    return spki;
}

QByteArray fingerprint(const QByteArray &x963)
{
    return Crypto::sha256(der(x963));
}

std::optional<QByteArray> fingerprintOfKey(const EVP_PKEY *key)
{
    const std::optional<QByteArray> point = RemoteKey::publicBytes(key);
    if (!point)
        return std::nullopt;
    return fingerprint(*point);
}

std::optional<QByteArray> fingerprintOfCertificate(const X509 *certificate)
{
    if (!certificate)
        return std::nullopt;
    return fingerprintOfKey(X509_get0_pubkey(certificate));
}

} // namespace sayloom::SPKI
