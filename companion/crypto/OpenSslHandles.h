#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

namespace sayloom {

// Owning pointers for the OpenSSL objects the kit keeps, each freed with its own function.
struct EvpKeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
struct EvpMdContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
struct EvpKeyContextFree {
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
struct SslContextFree {
    void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL *ssl) const { SSL_free(ssl); }
};

struct BignumFree {
    void operator()(BIGNUM *number) const { BN_clear_free(number); }
};
struct ParamBuildFree {
    void operator()(OSSL_PARAM_BLD *build) const { OSSL_PARAM_BLD_free(build); }
};
struct ParamFree {
    void operator()(OSSL_PARAM *params) const { OSSL_PARAM_free(params); }
};

using UniqueBignum = std::unique_ptr<BIGNUM, BignumFree>;
using UniqueParamBuild = std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree>;
using UniqueParams = std::unique_ptr<OSSL_PARAM, ParamFree>;
using UniqueX509 = std::unique_ptr<X509, X509Free>;
using UniqueEvpMdContext = std::unique_ptr<EVP_MD_CTX, EvpMdContextFree>;
using UniqueEvpKeyContext = std::unique_ptr<EVP_PKEY_CTX, EvpKeyContextFree>;
using UniqueSslContext = std::unique_ptr<SSL_CTX, SslContextFree>;
using UniqueSsl = std::unique_ptr<SSL, SslFree>;

// A key is shared freely between identities and TLS contexts; OpenSSL keys are reference counted
// and read-only once made.
using KeyPointer = std::shared_ptr<EVP_PKEY>;

inline KeyPointer adoptKey(EVP_PKEY *key)
{
    return key ? KeyPointer(key, EvpKeyFree()) : KeyPointer();
}

} // namespace sayloom
