#include "protocol/BridgeMessages.h"
#include "protocol/BrowserBridge.h"

#include <gtest/gtest.h>

namespace sayloom {
namespace {

struct DecodeCase {
    const char *name;
    QByteArray json;
    bool decodes;
};

void PrintTo(const DecodeCase &example, std::ostream *stream)
{
    *stream << example.name;
}

class BridgeInboundDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BridgeInboundDecode, AcceptsOrRejectsTheWholeMessage)
{
    const DecodeCase &example = GetParam();
    EXPECT_EQ(BridgeInbound::decode(example.json).has_value(), example.decodes) << example.json.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BridgeInboundDecode,
    ::testing::Values(
        DecodeCase{"minimal", R"({"v":1,"kind":"hello"})", true},
        DecodeCase{"noVersion", R"({"kind":"hello"})", false},
        DecodeCase{"versionAsText", R"({"v":"1","kind":"hello"})", false},
        DecodeCase{"fractionalVersion", R"({"v":1.5,"kind":"hello"})", false},
        DecodeCase{"hugeVersion", R"({"v":1e30,"kind":"hello"})", false},
        DecodeCase{"noKind", R"({"v":1})", false},
        DecodeCase{"kindAsNumber", R"({"v":1,"kind":3})", false},
        DecodeCase{"array", R"([{"v":1,"kind":"hello"}])", false},
        DecodeCase{"trailingGarbage", R"({"v":1,"kind":"hello"} x)", false},
        DecodeCase{"notJson", "hello", false},
        DecodeCase{"empty", "", false},
        DecodeCase{"nullOptionals", R"({"v":1,"kind":"cue","session":null,"t":null,"tiles":null})", true},
        DecodeCase{"sessionAsNumber", R"({"v":1,"kind":"cue","session":5})", false},
        DecodeCase{"tAsText", R"({"v":1,"kind":"cue","t":"5"})", false},
        DecodeCase{"tileWithoutDominant", R"({"v":1,"kind":"cue","tiles":[{"key":"a","active":true}]})", false},
        DecodeCase{"tileWithTextActive", R"({"v":1,"kind":"cue","tiles":[{"key":"a","dominant":false,"active":"yes"}]})", false},
        DecodeCase{"tileNotObject", R"({"v":1,"kind":"cue","tiles":["a"]})", false},
        DecodeCase{"tileLocalAsNumber", R"({"v":1,"kind":"cue","tiles":[{"key":"a","local":1,"dominant":false,"active":true}]})", false},
        DecodeCase{"variantsWithNumber", R"({"v":1,"kind":"health","variants":["a",2]})", false},
        DecodeCase{"unknownKeys", R"({"v":1,"kind":"health","color":"red","extra":{"a":[1]}})", true},
        DecodeCase{"invalidUtf8", "{\"v\":1,\"kind\":\"h\xff\"}", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BridgeInbound, DecodesEveryField)
{
    const auto message = BridgeInbound::decode(
        R"({"v":1,"kind":"cue","session":"s1","service":"ktalk","variant":"x/1","t":12.5,)"
        R"("tiles":[{"key":"k1","name":null,"dominant":true,"active":false,"color":"red"},)"
        R"({"key":"k2","name":"Анна","local":false,"dominant":false,"active":true}],)"
        R"("status":"ok","detail":"d","ext":"1.2.3","variants":["a","b"]})");
    ASSERT_TRUE(message);
    BridgeInbound expected{.v = 1,
                           .kind = QStringLiteral("cue"),
                           .session = QStringLiteral("s1"),
                           .service = QStringLiteral("ktalk"),
                           .variant = QStringLiteral("x/1"),
                           .t = 12.5,
                           .tiles = QList<BridgeTile>{{QStringLiteral("k1"), std::nullopt, std::nullopt, true, false},
                                                      {QStringLiteral("k2"), QStringLiteral("Анна"), false, false, true}},
                           .status = QStringLiteral("ok"),
                           .detail = QStringLiteral("d"),
                           .ext = QStringLiteral("1.2.3"),
                           .variants = QStringList{QStringLiteral("a"), QStringLiteral("b")}};
    EXPECT_EQ(*message, expected);

    const auto minimal = BridgeInbound::decode(R"({"v":1,"kind":"hello"})");
    ASSERT_TRUE(minimal);
    BridgeInbound bare;
    bare.v = 1;
    bare.kind = QStringLiteral("hello");
    EXPECT_EQ(*minimal, bare);
    EXPECT_EQ(BridgeInbound::decode(R"({"v":1.0,"kind":"Hello"})")->kind, QStringLiteral("Hello"));
}

TEST(BridgeTile, AbsentLocalDiffersFromFalseAndEncodesInItsKeyOrder)
{
    const BridgeTile absent{QStringLiteral("k"), std::nullopt, std::nullopt, false, true};
    const BridgeTile saysFalse{QStringLiteral("k"), std::nullopt, false, false, true};
    EXPECT_NE(absent, saysFalse);
    EXPECT_EQ(tileJson(absent), QByteArray(R"({"key":"k","dominant":false,"active":true})"));
    const BridgeTile full{QStringLiteral("k\"1"), QStringLiteral("Анна"), true, true, false};
    EXPECT_EQ(tileJson(full), QByteArray(R"({"key":"k\"1","name":"Анна","local":true,"dominant":true,"active":false})"));

    const auto decoded = BridgeInbound::decode("{\"v\":1,\"kind\":\"cue\",\"tiles\":[" + tileJson(full) + "]}");
    ASSERT_TRUE(decoded && decoded->tiles);
    EXPECT_EQ(decoded->tiles->front(), full);
}

TEST(BridgeOutbound, ExactTexts)
{
    EXPECT_EQ(BridgeOutbound::recording(true).json(), QByteArray(R"({"v":1,"kind":"recording","on":true})"));
    EXPECT_EQ(BridgeOutbound::recording(false).json(), QByteArray(R"({"v":1,"kind":"recording","on":false})"));
    EXPECT_EQ(BridgeOutbound::incompatible(1).json(), QByteArray(R"({"v":1,"kind":"incompatible","need":1})"));
    EXPECT_EQ(BridgeOutbound::incompatible(12).json(), QByteArray(R"({"v":1,"kind":"incompatible","need":12})"));
    EXPECT_EQ(BridgeOutbound::appDown().json(), QByteArray(R"({"v":1,"kind":"app-down"})"));
    EXPECT_EQ(BridgeOutbound::refused().json(), QByteArray(R"({"v":1,"kind":"refused"})"));
    EXPECT_EQ(BridgeOutbound::recording(true), BridgeOutbound::recording(true));
    EXPECT_NE(BridgeOutbound::recording(true), BridgeOutbound::recording(false));
    EXPECT_NE(BridgeOutbound::appDown(), BridgeOutbound::refused());
}

TEST(BrowserBridge, SocketAndLockLiveInTheRuntimeFolder)
{
    EXPECT_EQ(BrowserBridge::socketPath(QStringLiteral("/run/user/1000/sayloom")),
              QStringLiteral("/run/user/1000/sayloom/browser.sock"));
    EXPECT_EQ(BrowserBridge::lockPath(QStringLiteral("/run/user/1000/sayloom")),
              QStringLiteral("/run/user/1000/sayloom/browser.lock"));
    EXPECT_TRUE(BrowserBridge::defaultDataDir().endsWith(QStringLiteral("/sayloom")));
    EXPECT_EQ(BrowserBridge::hostName, QStringLiteral("ru.sayloom.bridge"));
}

} // namespace
} // namespace sayloom
