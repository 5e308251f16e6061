// Sealed boxes: a known answer with a fixed nonce, tampering, keys in their accepted forms.

#include "shareddirectory/DirectoryCrypto.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace sayloom;
using namespace Qt::StringLiterals;
using DirectoryCrypto::CryptoError;

namespace {

const QString key = u"ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567"_s;
const QString salt = u"AAECAwQFBgcICQoLDA0ODw=="_s; // bytes 0…15
const QByteArray nonce = QByteArray::fromHex("000102030405060708090a0b");

CryptoError::Kind failureOf(const QByteArray &box, const QString &teamKey)
{
    try {
        DirectoryCrypto::open(box, teamKey, salt);
    } catch (const CryptoError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "opened";
    return CryptoError::Kind::malformed;
}

} // namespace

// Reference values computed independently (Python's `cryptography`: HKDF-SHA256 and AESGCM).
TEST(DirectoryCrypto, KnownAnswer)
{
    EXPECT_EQ(DirectoryCrypto::deriveKey(key, salt).toHex(),
              "6c07814e47c292ef042d01ff799e8e60e5f43cfb98493bbe558c62b971d11f4f");
    const QByteArray box = DirectoryCrypto::seal("{\"t\":\"alias\"}\n", key, salt, 1, nonce);
    EXPECT_EQ(box.toHex(), "534c44310001000102030405060708090a0bc4ed8f31d2dc37755854f4111386ec04b0491053b6a452c42b1b3e92fa0c");
    EXPECT_EQ(DirectoryCrypto::open(box, key, salt), "{\"t\":\"alias\"}\n");
}

TEST(DirectoryCrypto, HeaderAndEmptyPlaintext)
{
    const QByteArray empty = DirectoryCrypto::seal({}, key, salt, 1);
    EXPECT_EQ(empty.size(), 34);
    EXPECT_EQ(empty.left(6), QByteArray("SLD1\x00\x01", 6));
    EXPECT_TRUE(DirectoryCrypto::open(empty, key, salt).isEmpty());
    EXPECT_EQ(DirectoryCrypto::seal("x", key, salt, 258).mid(4, 2), QByteArray("\x01\x02", 2));
    EXPECT_EQ(DirectoryCrypto::keyVersion(DirectoryCrypto::seal("x", key, salt, 258)), 258);
    EXPECT_EQ(DirectoryCrypto::keyVersion("SLD"), std::nullopt);
}

TEST(DirectoryCrypto, TamperTable)
{
    const QByteArray box = DirectoryCrypto::seal("secret", key, salt, 1);
    QByteArray keyNumber = box;
    keyNumber[4] = 0x01;
    QByteArray body = box;
    body[20] = char(body[20] ^ 0x01);
    struct Case {
        const char *name;
        QByteArray box;
        QString key;
        CryptoError::Kind kind;
    };
    const Case cases[] = {
        {"other team key", box, u"BBCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567"_s, CryptoError::Kind::wrongKey},
        {"changed key number", keyNumber, key, CryptoError::Kind::wrongKey},
        {"changed ciphertext", body, key, CryptoError::Kind::wrongKey},
        {"plain JSON", "{\"t\":\"alias\"}", key, CryptoError::Kind::notEncrypted},
        {"header and 27 bytes", box.left(6) + QByteArray(27, 'x'), key, CryptoError::Kind::malformed},
        {"trailing line break in key", box, key + u'\n', CryptoError::Kind::wrongKey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.box, c.key), c.kind);
    }
}

TEST(DirectoryCrypto, KeyFormsOpenTheSameBoxes)
{
    const QByteArray box = DirectoryCrypto::seal("x", key, salt, 1);
    for (const QString &form : {u"abcdefghijklmnopqrstuvwxyz234567"_s, u"ABCD EFGH IJKL MNOP QRST UVWX YZ23 4567"_s,
                                u"abcd-efgh-ijkl-mnop-qrst-uvwx-yz23-4567"_s})
        EXPECT_EQ(DirectoryCrypto::open(box, form, salt), "x") << form.toStdString();
    const QByteArray first = DirectoryCrypto::seal("x", key, salt, 1);
    EXPECT_NE(first, box);
    const QString notBase64 = u"соль не Base64"_s;
    EXPECT_EQ(DirectoryCrypto::open(DirectoryCrypto::seal("y", key, notBase64, 1), key, notBase64), "y");
}

TEST(DirectoryCrypto, OnlyGeneratedKeysAreAccepted)
{
    const QRegularExpression form(u"^([A-Z2-7]{4}-){7}[A-Z2-7]{4}$"_s);
    for (int i = 0; i < 20; ++i) {
        const QString generated = DirectoryCrypto::newTeamKey();
        EXPECT_EQ(generated.size(), 39);
        EXPECT_TRUE(form.match(generated).hasMatch()) << generated.toStdString();
        EXPECT_TRUE(DirectoryCrypto::isAcceptableTeamKey(generated));
    }
    struct Case {
        QString text;
        bool accepted;
    };
    const Case cases[] = {
        {key, true},
        {u"abcdefghijklmnopqrstuvwxyz234567"_s, true},
        {u"  ABCD EFGH IJKL MNOP QRST UVWX YZ23 4567 \n"_s, true},
        {u"correct horse battery staple"_s, false},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234561"_s, false}, // "1" is not Base32
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ23456"_s, false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DirectoryCrypto::isAcceptableTeamKey(c.text), c.accepted) << c.text.toStdString();
}

TEST(DirectoryCrypto, Base32WithoutPadding)
{
    EXPECT_EQ(DirectoryCrypto::base32({}), QString());
    EXPECT_EQ(DirectoryCrypto::base32("f"), u"MY"_s);
    EXPECT_EQ(DirectoryCrypto::base32("fooba"), u"MZXW6YTB"_s);
    EXPECT_EQ(DirectoryCrypto::base32("foobar"), u"MZXW6YTBOI"_s);
    EXPECT_EQ(DirectoryCrypto::randomBytes(0).size(), 0);
}
