#pragma once

#include "crypto/OpenSslHandles.h"

#include <QByteArray>

#include <optional>

namespace sayloom {

// One side's TLS identity: its long-lived P-256 key, a self-signed certificate made for it when the
// identity is built, and the key's fingerprint, which is what the other side pins.
class RemoteIdentity {
public:
    // Nothing when the key is not P-256 or the certificate cannot be made or does not carry the key.
    static std::optional<RemoteIdentity> create(KeyPointer privateKey);

    const KeyPointer &privateKey() const { return m_privateKey; }
    X509 *certificate() const { return m_certificate.get(); }
    const QByteArray &certificateDER() const { return m_certificateDER; }
    const QByteArray &fingerprint() const { return m_fingerprint; }

private:
    RemoteIdentity() = default;

    KeyPointer m_privateKey;
    std::shared_ptr<X509> m_certificate;
    QByteArray m_certificateDER;
    QByteArray m_fingerprint;
};

} // namespace sayloom
