#include "identity/Base64URL.h"
#include "identity/DER.h"
#include "identity/MacID.h"

#include <gtest/gtest.h>

using namespace sayloom;

TEST(Base64URL, EncodesWithTheUrlAlphabetWithoutPadding)
{
    EXPECT_EQ(Base64URL::encode(QByteArray::fromHex("fbff")), "-_8");
    EXPECT_EQ(Base64URL::encode("abc"), "YWJj");
    EXPECT_EQ(Base64URL::encode(QByteArray()), "");
    EXPECT_EQ(Base64URL::encode(QByteArray(32, '\xAB')).size(), 43);
    EXPECT_EQ(Base64URL::encode(QByteArray(16, '\x01')).size(), 22);
}

TEST(Base64URL, DecodesOnlyCanonicalText)
{
    struct Case {
        QString text;
        std::optional<QByteArray> bytes;
    };
    const Case cases[] = {
        {"-_8", QByteArray::fromHex("fbff")},
        {"-_9", std::nullopt},   // non-zero unused bits
        {"A", std::nullopt},     // length 1 modulo 4
        {"AA==", std::nullopt},  // padding
        {"AA", QByteArray(1, '\0')},
        {"", QByteArray()},
        {"YWJj", QByteArray("abc")},
        {"+/8", std::nullopt},   // standard alphabet
        {"YW Jj", std::nullopt},
        {"YWJj\n", std::nullopt},
        {QStringLiteral("YWЖj"), std::nullopt},
        {"YWJjZA", QByteArray("abcd")},
        {"YWJjZB", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Base64URL::decode(c.text), c.bytes) << c.text.toStdString();
}

TEST(Base64URL, RoundTripsEveryLength)
{
    QByteArray bytes;
    for (int length = 0; length < 70; ++length) {
        EXPECT_EQ(Base64URL::decode(Base64URL::encode(bytes)), bytes);
        bytes.append(char(length * 37 + 11));
    }
}

TEST(MacID, EncodesTheFirstEightyBits)
{
    const QByteArray counting = QByteArray::fromHex("00010203040506070809");
    EXPECT_EQ(MacID::from(counting), "000G40R40M30E209");
    EXPECT_EQ(MacID::from(counting + "tail"), "000G40R40M30E209");
    EXPECT_EQ(MacID::shortForm(counting), "000G40");
    EXPECT_EQ(MacID::from(QByteArray(10, '\xFF')), "ZZZZZZZZZZZZZZZZ");
    EXPECT_EQ(MacID::from(QByteArray(9, '\xFF')), "");
    EXPECT_EQ(MacID::shortForm(QByteArray(9, '\xFF')), "");
}

TEST(MacID, ValidityIsExactAlphabetAndLength)
{
    EXPECT_TRUE(MacID::isValid(u"000G40R40M30E209"));
    EXPECT_FALSE(MacID::isValid(u"000g40r40m30e209"));
    EXPECT_FALSE(MacID::isValid(u"000G40R40M30E20"));
    EXPECT_FALSE(MacID::isValid(u"000G40R40M30E2090"));
    for (const char16_t letter : {u'I', u'L', u'O', u'U'})
        EXPECT_FALSE(MacID::isValid(QString(QStringLiteral("000G40R40M30E20") + QChar(letter))));
}

TEST(DER, LengthsUseTheShortestForm)
{
    EXPECT_EQ(DER::length(0), QByteArray::fromHex("00"));
    EXPECT_EQ(DER::length(127), QByteArray::fromHex("7f"));
    EXPECT_EQ(DER::length(128), QByteArray::fromHex("8180"));
    EXPECT_EQ(DER::length(255), QByteArray::fromHex("81ff"));
    EXPECT_EQ(DER::length(256), QByteArray::fromHex("820100"));
    EXPECT_EQ(DER::length(70000), QByteArray::fromHex("83011170"));
}

TEST(DER, IntegersAreMinimalTwosComplement)
{
    EXPECT_EQ(DER::integer(QByteArray::fromHex("80")), QByteArray::fromHex("02020080"));
    EXPECT_EQ(DER::integer(QByteArray::fromHex("000001")), QByteArray::fromHex("020101"));
    EXPECT_EQ(DER::integer(QByteArray::fromHex("0080")), QByteArray::fromHex("02020080"));
    EXPECT_EQ(DER::integer(QByteArray()), QByteArray::fromHex("020100"));
    EXPECT_EQ(DER::integer(QByteArray::fromHex("00")), QByteArray::fromHex("020100"));
    EXPECT_EQ(DER::integer(QByteArray::fromHex("7f")), QByteArray::fromHex("02017f"));
}

TEST(DER, ContainersKeepTheirOrder)
{
    EXPECT_EQ(DER::sequence({QByteArray::fromHex("0500"), QByteArray::fromHex("0101ff")}),
              QByteArray::fromHex("30050500" "0101ff"));
    EXPECT_EQ(DER::set({QByteArray::fromHex("0101ff"), QByteArray::fromHex("0500")}),
              QByteArray::fromHex("31050101ff0500"));
    EXPECT_EQ(DER::bitString(QByteArray::fromHex("abcd")), QByteArray::fromHex("030300abcd"));
    EXPECT_EQ(DER::oid(QByteArray::fromHex("550403")), QByteArray::fromHex("0603550403"));
    EXPECT_EQ(DER::tlv(0x0C, QByteArray(200, 'a')).left(3), QByteArray::fromHex("0c81c8"));
}
