#include "relay/RelayTicket.h"

#include "crypto/Crypto.h"

namespace sayloom::RelayTicket {

QByteArray make(const QByteArray &key, const QByteArray &subject)
{
    return Crypto::hmacSha256(key, subject).left(length);
}

std::optional<QByteArray> match(const QByteArray &presented, const QByteArray &key,
                                const QList<QByteArray> &candidates)
{
    std::optional<QByteArray> found;
    for (const QByteArray &candidate : candidates)
        if (Crypto::constantTimeEqual(make(key, candidate), presented))
            found = candidate;
    return found;
}

} // namespace sayloom::RelayTicket
