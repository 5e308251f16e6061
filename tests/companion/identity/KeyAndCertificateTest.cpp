#include "crypto/Crypto.h"
#include "identity/RemoteIdentity.h"
#include "identity/RemoteKey.h"
#include "identity/SPKI.h"
#include "identity/SelfSignedCertificate.h"

#include <gtest/gtest.h>

#include <openssl/ec.h>

using namespace sayloom;

namespace {

UniqueX509 parse(const QByteArray &der)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    return UniqueX509(d2i_X509(nullptr, &bytes, long(der.size())));
}

} // namespace

TEST(SPKI, WrapsThePointInTheP256Prefix)
{
    const QByteArray point = QByteArray(1, '\x04') + QByteArray(64, '\x11');
    const QByteArray spki = SPKI::der(point);
    EXPECT_EQ(spki.size(), 91);
    EXPECT_EQ(spki.left(26), QByteArray::fromHex("3059301306072a8648ce3d020106082a8648ce3d030107034200"));
    EXPECT_EQ(spki.mid(26), point);
    EXPECT_EQ(SPKI::fingerprint(point), Crypto::sha256(spki));
}

TEST(SPKI, OurFingerprintIsOpenSslsHashOfTheKeysSubjectPublicKeyInfo)
{
    const KeyPointer key = RemoteKey::generate();
    unsigned char *der = nullptr;
    const int length = i2d_PUBKEY(key.get(), &der);
    const QByteArray openSslSpki(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    EXPECT_EQ(SPKI::fingerprintOfKey(key.get()), Crypto::sha256(openSslSpki));
    EXPECT_EQ(SPKI::der(*RemoteKey::publicBytes(key.get())), openSslSpki);
}

TEST(SPKI, OtherKeysHaveNoFingerprint)
{
    const KeyPointer p384(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp384r1"), EvpKeyFree());
    const KeyPointer rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)), EvpKeyFree());
    const KeyPointer ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EvpKeyFree());
    const KeyPointer brainpool(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "brainpoolP256r1"), EvpKeyFree());
    for (const KeyPointer &key : {p384, rsa, ed, brainpool}) {
        EXPECT_EQ(SPKI::fingerprintOfKey(key.get()), std::nullopt);
        EXPECT_EQ(RemoteKey::exportKey(key.get()), std::nullopt);
        EXPECT_FALSE(RemoteIdentity::create(key).has_value());
    }
    EXPECT_EQ(SPKI::fingerprintOfKey(nullptr), std::nullopt);
    EXPECT_EQ(SPKI::fingerprintOfCertificate(nullptr), std::nullopt);
}

TEST(RemoteKey, ExportAndImportRoundTripOverManyKeys)
{
    int shortScalars = 0;
    for (int i = 0; i < 600; ++i) {
        const KeyPointer key = RemoteKey::generate();
        const std::optional<QByteArray> stored = RemoteKey::exportKey(key.get());
        ASSERT_TRUE(stored.has_value());
        ASSERT_EQ(stored->size(), 97);
        EXPECT_EQ(stored->at(0), '\x04');
        if (stored->at(65) == '\0')
            ++shortScalars;
        const KeyPointer imported = RemoteKey::importKey(*stored);
        ASSERT_TRUE(imported);
        EXPECT_EQ(RemoteKey::exportKey(imported.get()), stored);
        EXPECT_EQ(SPKI::fingerprintOfKey(imported.get()), SPKI::fingerprintOfKey(key.get()));
    }
    // About one scalar in 256 starts with a zero byte; the padded export keeps it at 32 bytes.
    RecordProperty("shortScalars", shortScalars);
}

TEST(RemoteKey, ImportRefusesWrongLengthsAndForeignBytes)
{
    const QByteArray stored = *RemoteKey::exportKey(RemoteKey::generate().get());
    EXPECT_FALSE(RemoteKey::importKey(stored.left(96)));
    EXPECT_FALSE(RemoteKey::importKey(stored + '\0'));
    EXPECT_FALSE(RemoteKey::importKey(QByteArray()));
    QByteArray otherScalar = stored;
    otherScalar[96] = char(otherScalar[96] ^ 1);
    EXPECT_FALSE(RemoteKey::importKey(otherScalar));
    QByteArray offCurve = stored;
    offCurve[40] = char(offCurve[40] ^ 1);
    EXPECT_FALSE(RemoteKey::importKey(offCurve));
    QByteArray compressedTag = stored;
    compressedTag[0] = '\x02';
    EXPECT_FALSE(RemoteKey::importKey(compressedTag));
}

TEST(SelfSignedCertificate, HasTheExactLayoutAndAVerifyingSignature)
{
    const KeyPointer key = RemoteKey::generate();
    const QByteArray point = *RemoteKey::publicBytes(key.get());
    for (int i = 0; i < 20; ++i) {
        const QByteArray der = *SelfSignedCertificate::der(key.get());
        EXPECT_TRUE(der.startsWith(QByteArray::fromHex("3082")));
        const int contentLength = (static_cast<unsigned char>(der[2]) << 8) | static_cast<unsigned char>(der[3]);
        EXPECT_EQ(contentLength, der.size() - 4);
        const QByteArray tbs = der.mid(4, 221);
        EXPECT_TRUE(tbs.startsWith(QByteArray::fromHex("3081daa0030201020210")));
        // serial: positive, first byte odd and below 0x80
        const auto serialFirst = static_cast<unsigned char>(tbs[10]);
        EXPECT_EQ(serialFirst & 0x81, 0x01);
        EXPECT_EQ(tbs.mid(26, 12), QByteArray::fromHex("300a06082a8648ce3d040302"));
        const QByteArray name = tbs.mid(38, 29);
        EXPECT_TRUE(name.startsWith(QByteArray::fromHex("301b3119301706035504030c10")));
        const QByteArray nameText = name.mid(13);
        EXPECT_EQ(nameText, nameText.toLower());
        EXPECT_EQ(QByteArray::fromHex(nameText).toHex(), nameText);
        EXPECT_EQ(tbs.mid(67, 34),
                  QByteArray::fromHex("3020170d3236303130313030303030305a180f39393939313233313233353935395a"));
        EXPECT_EQ(tbs.mid(101, 29), name);
        EXPECT_EQ(tbs.mid(130), SPKI::der(point));
        EXPECT_EQ(der.mid(225, 12), QByteArray::fromHex("300a06082a8648ce3d040302"));
        EXPECT_EQ(der.at(237), '\x03');

        const UniqueX509 certificate = parse(der);
        ASSERT_TRUE(certificate);
        EXPECT_EQ(X509_get_version(certificate.get()), 2);
        EXPECT_EQ(X509_get_ext_count(certificate.get()), 0);
        EXPECT_EQ(X509_verify(certificate.get(), key.get()), 1);
        EXPECT_EQ(SPKI::fingerprintOfCertificate(certificate.get()), SPKI::fingerprintOfKey(key.get()));
        unsigned char *reencoded = nullptr;
        const int length = i2d_X509(certificate.get(), &reencoded);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(reencoded), length), der);
        OPENSSL_free(reencoded);
    }
}

TEST(SelfSignedCertificate, AssemblesTheSameTbsFromGivenParts)
{
    const QByteArray point = QByteArray(1, '\x04') + QByteArray(64, '\x22');
    const QByteArray serial = QByteArray(1, '\x7f') + QByteArray(15, '\xff');
    const QByteArray tbs = SelfSignedCertificate::toBeSigned(serial, QByteArray::fromHex("0011223344556677"), point);
    EXPECT_EQ(tbs.size(), 221);
    EXPECT_EQ(tbs.mid(10, 16), serial);
    EXPECT_EQ(tbs.mid(51, 16), "0011223344556677");
}

TEST(RemoteIdentity, TwoIdentitiesOfOneKeyShareOnlyTheFingerprint)
{
    const KeyPointer key = RemoteKey::generate();
    const std::optional<RemoteIdentity> first = RemoteIdentity::create(key);
    const std::optional<RemoteIdentity> second = RemoteIdentity::create(key);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->fingerprint(), second->fingerprint());
    EXPECT_EQ(first->fingerprint().size(), 32);
    EXPECT_NE(first->certificateDER(), second->certificateDER());
    EXPECT_EQ(first->certificateDER().mid(4 + 130, 91), second->certificateDER().mid(4 + 130, 91));
    EXPECT_EQ(SPKI::fingerprintOfCertificate(first->certificate()), first->fingerprint());
}
