#include "relay/RelayProof.h"

#include "crypto/Ed25519.h"
#include "relay/RelayConstants.h"
#include "tls/TlsStream.h"

namespace sayloom::RelayProof {

std::optional<QByteArray> exporter(const TlsStream &link)
{
    return link.exportKeyingMaterial(RelayConstants::exporterLabel, exporterSize);
}

std::optional<RelayWire::Auth> makeAuth(const QByteArray &exporter, const QByteArray &nonce,
                                        const QString &relayName, const EVP_PKEY *relayKey)
{
    const std::optional<QByteArray> publicKey = Ed25519::publicBytes(relayKey);
    const std::optional<QByteArray> signature =
        Ed25519::sign(relayKey, RelayWire::macProofInput(exporter, nonce, relayName));
    if (!publicKey || !signature)
        return std::nullopt;
    RelayWire::Auth auth;
    auth.features = RelayWire::greaseFeatures();
    auth.relayName = relayName;
    auth.alg = RelayWire::ed25519Algorithm;
    auth.publicKey = *publicKey;
    auth.signature = *signature;
    auth.exts = {RelayWire::greaseExt()};
    return auth;
}

bool verifyAuth(const RelayWire::Auth &auth, const QByteArray &exporter, const QByteArray &nonce,
                const QString &relayName)
{
    return auth.alg == RelayWire::ed25519Algorithm && auth.relayName == relayName
        && Ed25519::verify(auth.publicKey, RelayWire::macProofInput(exporter, nonce, relayName), auth.signature);
}

} // namespace sayloom::RelayProof
