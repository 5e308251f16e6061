#include "records/JSONFields.h"
#include "wire/CompanionWire.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <cmath>
#include <limits>

using namespace sayloom;

namespace {

QJsonObject decoded(const char *text)
{
    const std::optional<QJsonObject> object = CompanionWire::decodeJSON(QByteArray(text));
    EXPECT_TRUE(object.has_value()) << text;
    return object.value_or(QJsonObject());
}

} // namespace

TEST(CompanionWire, ConstantsAreTheProtocols)
{
    EXPECT_EQ(CompanionWire::pairALPN, "sl-pair/1");
    EXPECT_EQ(CompanionWire::sessionALPN, "sl/1");
    EXPECT_EQ(CompanionWire::blobALPN, "sl-blob/1");
    EXPECT_EQ(CompanionWire::serverALPNs, (QList<QByteArray>{"sl/1", "sl-blob/1", "sl-pair/1"}));
    EXPECT_EQ(CompanionWire::serverName, "sayloom");
    EXPECT_EQ(CompanionWire::maxFrame, 4194304);
    EXPECT_EQ(CompanionWire::maxBlobFrame, 33554432);
    EXPECT_EQ(CompanionWire::chunkSize, 1048576);
}

TEST(CompanionWire, FramePutsTheBigEndianLengthFirst)
{
    EXPECT_EQ(CompanionWire::frame(QByteArray()), QByteArray::fromHex("00000000"));
    EXPECT_EQ(CompanionWire::frame("abc"), QByteArray::fromHex("00000003") + "abc");
    EXPECT_EQ(CompanionWire::frame(QByteArray(256, 'x')).left(4), QByteArray::fromHex("00000100"));
    EXPECT_EQ(CompanionWire::frame(QByteArray(70000, 'x')).left(4), QByteArray::fromHex("00011170"));
}

TEST(CompanionWire, ParseLengthTakesExactlyFourBytes)
{
    EXPECT_EQ(CompanionWire::parseLength(QByteArray::fromHex("00000100")), 256u);
    EXPECT_EQ(CompanionWire::parseLength(QByteArray::fromHex("ffffffff")), 0xFFFFFFFFu);
    EXPECT_EQ(CompanionWire::parseLength(QByteArray::fromHex("000001")), std::nullopt);
    EXPECT_EQ(CompanionWire::parseLength(QByteArray::fromHex("0000010000")), std::nullopt);
    EXPECT_EQ(CompanionWire::parseLength(QByteArray()), std::nullopt);
}

TEST(CompanionWire, EncodeSortsKeysCompactlyAtEveryLevel)
{
    const QJsonObject request{{"op", "x"}, {"id", 1}, {"args", QJsonObject()}};
    EXPECT_EQ(CompanionWire::encodeJSON(request), R"({"args":{},"id":1,"op":"x"})");
    const QJsonObject nested{{"z", QJsonObject{{"b", true}, {"a", false}}}, {"a", QJsonArray{2, "y"}}};
    EXPECT_EQ(CompanionWire::encodeJSON(nested), R"({"a":[2,"y"],"z":{"a":false,"b":true}})");
}

TEST(CompanionWire, EncodeLeavesTheSolidusAndCyrillicAlone)
{
    EXPECT_EQ(CompanionWire::encodeJSON(QJsonObject{{"path", "a/b"}}), R"({"path":"a/b"})");
    EXPECT_EQ(CompanionWire::encodeJSON(QJsonObject{{"n", QStringLiteral("Компьютер \"1\"")}}),
              QStringLiteral(R"({"n":"Компьютер \"1\""})").toUtf8());
}

TEST(CompanionWire, EncodeWritesIntegersExactlyAndTruthAsLiterals)
{
    const qint64 big = 9007199254740993LL;   // not a double
    EXPECT_EQ(CompanionWire::encodeJSON(QJsonObject{{"n", big}, {"t", true}, {"f", 2.0}}),
              R"({"f":2,"n":9007199254740993,"t":true})");
}

TEST(CompanionWire, AnObjectWithANonFiniteNumberIsUnencodable)
{
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double value : values) {
        EXPECT_EQ(CompanionWire::encodeJSON(QJsonObject{{"a", 1}, {"x", value}}), "{}");
        EXPECT_EQ(CompanionWire::encodeJSON(QJsonObject{{"deep", QJsonArray{QJsonObject{{"x", value}}}}}), "{}");
    }
}

TEST(CompanionWire, DecodeAcceptsOnlyOneTopLevelObject)
{
    const char *refused[] = {"", "[1]", "\"x\"", "1", "true", "null", "{", "{} {}", "{\"a\":1,}",
                             "{a:1}", "{\"a\":1} // c", "{'a':1}"};
    for (const char *text : refused)
        EXPECT_EQ(CompanionWire::decodeJSON(QByteArray(text)), std::nullopt) << text;
    EXPECT_EQ(decoded("{}"), QJsonObject());
    EXPECT_EQ(decoded("  \n{\"a\":1}\t "), (QJsonObject{{"a", 1}}));
}

TEST(CompanionWire, DecodeKeepsTruthNumbersNullAndBigIntegersApart)
{
    const QJsonObject object = decoded(R"({"a":true,"b":1,"c":null,"d":9223372036854775807,"e":-9223372036854775808})");
    EXPECT_TRUE(object.value("a").isBool());
    EXPECT_TRUE(object.value("b").isDouble());
    EXPECT_TRUE(object.value("c").isNull());
    EXPECT_EQ(JSONFields::int64(object, "d"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(JSONFields::int64(object, "e"), std::numeric_limits<qint64>::min());
}

TEST(CompanionWire, DecodeStopsAtTheNestingLimit)
{
    const QByteArray deep = "{\"a\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}";
    EXPECT_EQ(CompanionWire::decodeJSON(deep), std::nullopt);
}

TEST(CompanionWire, RoundTripThroughTheWire)
{
    const QJsonObject object{{"args", QJsonObject{{"q", QStringLiteral("Привет / мир")}, {"n", -3}}}, {"id", 7}};
    EXPECT_EQ(CompanionWire::decodeJSON(CompanionWire::encodeJSON(object)), object);
}
