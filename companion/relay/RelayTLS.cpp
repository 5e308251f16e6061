#include "relay/RelayTLS.h"

#include "crypto/Crypto.h"

namespace sayloom::RelayTLS {

bool pinAccepts(const QList<QByteArray> &pins, const std::optional<QByteArray> &fingerprint)
{
    if (!fingerprint)
        return false;
    bool accepted = false;
    for (const QByteArray &pin : pins)
        accepted |= Crypto::constantTimeEqual(pin, *fingerprint);
    return accepted;
}

std::shared_ptr<TlsContext> context(QList<QByteArray> pins, QByteArray alpn)
{
    TlsContext::Settings settings;
    settings.role = TlsContext::Role::client;
    settings.alpns = {std::move(alpn)};
    settings.verify = [pins = std::move(pins)](const std::optional<QByteArray> &fingerprint,
                                               const std::optional<QByteArray> &) {
        return pinAccepts(pins, fingerprint);
    };
    return TlsContext::create(std::move(settings));
}

} // namespace sayloom::RelayTLS
