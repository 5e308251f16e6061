#include "identity/RemoteKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>

#include <cstring>

namespace sayloom::RemoteKey {

namespace {

bool isP256(const EVP_PKEY *key)
{
    if (!key || !EVP_PKEY_is_a(key, "EC") || EVP_PKEY_get_bits(key) != 256)
        return false;
    char group[64] = {};
    size_t groupLength = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLength) != 1)
        return false;
    return std::strcmp(group, SN_X9_62_prime256v1) == 0;
}

} // namespace

KeyPointer generate()
{
    return adoptKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", SN_X9_62_prime256v1));
}

std::optional<QByteArray> publicBytes(const EVP_PKEY *key)
{
    if (!isP256(key))
        return std::nullopt;
    unsigned char encoded[publicPointSize] = {};
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded, &length) != 1)
        return std::nullopt;
    // A key read from a peer's certificate may carry its point compressed; the uncompressed form
    // is the one fingerprints are made of.
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1),
                                                              &EC_GROUP_free);
    std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> point(group ? EC_POINT_new(group.get()) : nullptr,
                                                              &EC_POINT_free);
    if (!point || EC_POINT_oct2point(group.get(), point.get(), encoded, length, nullptr) != 1)
        return std::nullopt;
    QByteArray uncompressed(publicPointSize, Qt::Uninitialized);
    if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                           reinterpret_cast<unsigned char *>(uncompressed.data()), size_t(uncompressed.size()),
                           nullptr) != size_t(publicPointSize))
        return std::nullopt;
    return uncompressed;
}

std::optional<QByteArray> exportKey(const EVP_PKEY *key)
{
    const std::optional<QByteArray> point = publicBytes(key);
    if (!point)
        return std::nullopt;
    BIGNUM *rawScalar = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &rawScalar) != 1)
        return std::nullopt;
    UniqueBignum scalar(rawScalar);
    QByteArray stored = *point;
    stored.resize(storedFormSize);
    // Padded to 32 bytes: a scalar with leading zero bytes keeps its fixed width.
    if (BN_bn2binpad(scalar.get(), reinterpret_cast<unsigned char *>(stored.data()) + publicPointSize, 32) != 32)
        return std::nullopt;
    return stored;
}

KeyPointer importKey(const QByteArray &stored)
{
    if (stored.size() != storedFormSize || stored[0] != '\x04')
        return {};
    const auto *bytes = reinterpret_cast<const unsigned char *>(stored.constData());
    UniqueBignum scalar(BN_bin2bn(bytes + publicPointSize, 32, nullptr));
    UniqueParamBuild build(OSSL_PARAM_BLD_new());
    if (!scalar || !build
        || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, bytes, publicPointSize) != 1
        || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1)
        return {};
    UniqueParams params(OSSL_PARAM_BLD_to_param(build.get()));
    UniqueEvpKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return {};
    KeyPointer imported = adoptKey(key);
    // The point must lie on the curve and belong to the scalar.
    UniqueEvpKeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, imported.get(), nullptr));
    if (!check || EVP_PKEY_pairwise_check(check.get()) != 1 || EVP_PKEY_public_check(check.get()) != 1)
        return {};
    return imported;
}

} // namespace sayloom::RemoteKey
