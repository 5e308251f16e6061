#include "identity/SelfSignedCertificate.h"

#include "crypto/Crypto.h"
#include "identity/DER.h"
#include "identity/RemoteKey.h"
#include "identity/SPKI.h"

namespace sayloom::SelfSignedCertificate {

namespace {

const QByteArray ecdsaWithSha256 = QByteArray::fromHex("2a8648ce3d040302");
const QByteArray commonName = QByteArray::fromHex("550403");

QByteArray algorithmIdentifier()
{
    return DER::sequence({DER::oid(ecdsaWithSha256)});
}

QByteArray name(const QByteArray &nameBytes)
{
    const QByteArray text = nameBytes.toHex();   // lower case, two digits per byte
    const QByteArray attribute = DER::sequence({DER::oid(commonName), DER::tlv(0x0C, text)});
    return DER::sequence({DER::set({attribute})});
}

} // namespace

QByteArray toBeSigned(const QByteArray &serial, const QByteArray &nameBytes, const QByteArray &publicPoint)
{
    const QByteArray version = DER::tlv(0xA0, DER::integer(QByteArray(1, '\x02')));
    const QByteArray validity = DER::sequence({DER::tlv(0x17, QByteArrayLiteral("260101000000Z")),
                                               DER::tlv(0x18, QByteArrayLiteral("99991231235959Z"))});
    const QByteArray subject = name(nameBytes);
    return DER::sequence({version, DER::integer(serial), algorithmIdentifier(), subject, validity, subject,
                          SPKI::der(publicPoint)});
}

std::optional<QByteArray> signSha256(const EVP_PKEY *privateKey, const QByteArray &message)
{
    UniqueEvpMdContext context(EVP_MD_CTX_new());
    size_t length = 0;
    if (!context
        || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, const_cast<EVP_PKEY *>(privateKey)) != 1
        || EVP_DigestSign(context.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) != 1)
        return std::nullopt;
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) != 1)
        return std::nullopt;
    signature.resize(qsizetype(length));
    return signature;
}

std::optional<QByteArray> der(const EVP_PKEY *privateKey)
{
    const std::optional<QByteArray> point = RemoteKey::publicBytes(privateKey);
    if (!point)
        return std::nullopt;
    const std::optional<QByteArray> nameBytes = Crypto::randomBytes(8);
    std::optional<QByteArray> serial = Crypto::randomBytes(16);
    if (!nameBytes || !serial)
        return std::nullopt;
    // Positive and never starting with 0x00, so the INTEGER always keeps all 16 bytes.
    (*serial)[0] = char((static_cast<unsigned char>((*serial)[0]) & 0x7E) | 0x01);
    const QByteArray tbs = toBeSigned(*serial, *nameBytes, *point);
    const std::optional<QByteArray> signature = signSha256(privateKey, tbs);
    if (!signature)
        return std::nullopt;
    return DER::sequence({tbs, algorithmIdentifier(), DER::bitString(*signature)});
}

} // namespace sayloom::SelfSignedCertificate
