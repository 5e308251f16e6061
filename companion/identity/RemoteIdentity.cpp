#include "identity/RemoteIdentity.h"

#include "identity/SPKI.h"
#include "identity/SelfSignedCertificate.h"

namespace sayloom {

std::optional<RemoteIdentity> RemoteIdentity::create(KeyPointer privateKey)
{
    const std::optional<QByteArray> fingerprint = SPKI::fingerprintOfKey(privateKey.get());
    if (!fingerprint)
        return std::nullopt;
    const std::optional<QByteArray> der = SelfSignedCertificate::der(privateKey.get());
    if (!der)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const unsigned char *>(der->constData());
    X509 *parsed = d2i_X509(nullptr, &bytes, long(der->size()));
    if (!parsed)
        return std::nullopt;
    std::shared_ptr<X509> certificate(parsed, X509Free());
    if (SPKI::fingerprintOfCertificate(parsed) != fingerprint
        || X509_check_private_key(parsed, privateKey.get()) != 1)
        return std::nullopt;
    RemoteIdentity identity;
    identity.m_privateKey = std::move(privateKey);
    identity.m_certificate = std::move(certificate);
    identity.m_certificateDER = *der;
    identity.m_fingerprint = *fingerprint;
    return identity;
}

} // namespace sayloom
