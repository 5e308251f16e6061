#include "CompanionTestPeers.h"
#include "records/JSONFields.h"
#include "wire/CompanionWire.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;

TEST(JSONFields, EachReaderTakesOnlyItsOwnType)
{
    const QJsonObject o = jsonObject(R"({"s":"12","n":12,"f":2.5,"t":true,"z":null,"o":{},"a":[]})");
    EXPECT_EQ(JSONFields::string(o, "s"), QStringLiteral("12"));
    EXPECT_EQ(JSONFields::string(o, "n"), std::nullopt);
    EXPECT_EQ(JSONFields::number(o, "n"), 12.0);
    EXPECT_EQ(JSONFields::number(o, "f"), 2.5);
    EXPECT_EQ(JSONFields::number(o, "s"), std::nullopt);
    EXPECT_EQ(JSONFields::number(o, "t"), std::nullopt);
    EXPECT_EQ(JSONFields::boolean(o, "t"), true);
    EXPECT_EQ(JSONFields::boolean(o, "n"), std::nullopt);
    EXPECT_EQ(JSONFields::string(o, "z"), std::nullopt);
    EXPECT_EQ(JSONFields::object(o, "o"), QJsonObject());
    EXPECT_EQ(JSONFields::object(o, "a"), std::nullopt);
    EXPECT_EQ(JSONFields::string(o, "missing"), std::nullopt);
}

TEST(JSONFields, IntegersCutTowardZero)
{
    struct Case {
        const char *json;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {R"({"v":3.9})", 3},
        {R"({"v":-2.5})", -2},
        {R"({"v":-0.5})", 0},
        {R"({"v":1700000000})", 1700000000},
        {R"({"v":1e3})", 1000},
        {R"({"v":true})", std::nullopt},
        {R"({"v":"7"})", std::nullopt},
        {R"({"v":null})", std::nullopt},
        {R"({"v":9223372036854775807})", 9223372036854775807LL},
        {R"({"v":9223372036854775807.5})", std::nullopt},   // rounds to 2^63 as a double
        {R"({"v":9223372036854775808})", std::nullopt},
        {R"({"v":-9223372036854775809})", -9223372036854775807LL - 1},   // rounds to -2^63, which fits
        {R"({"v":-9.3e18})", std::nullopt},
        {R"({"v":1e300})", std::nullopt},
        {R"({"v":-1e300})", std::nullopt},
    };
    for (const Case &c : cases) {
        const QJsonObject o = jsonObject(c.json);
        EXPECT_EQ(JSONFields::integer(o, "v"), c.expected) << c.json;
        EXPECT_EQ(JSONFields::int64(o, "v"), c.expected) << c.json;
    }
}

TEST(JSONFields, ListsKeepOnlyTheirElementTypeInOrder)
{
    const QJsonObject o = jsonObject(R"({"a":[{"x":1},5,"s",{"y":2},null],"b":["a",2,"b",true],"c":{}})");
    EXPECT_EQ(JSONFields::objects(o, "a"), (QList<QJsonObject>{QJsonObject{{"x", 1}}, QJsonObject{{"y", 2}}}));
    EXPECT_EQ(JSONFields::strings(o, "b"), (QList<QString>{"a", "b"}));
    EXPECT_TRUE(JSONFields::objects(o, "c").isEmpty());
    EXPECT_TRUE(JSONFields::strings(o, "missing").isEmpty());
}
