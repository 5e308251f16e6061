// The JSON-RPC side of the MCP server: replies to whole lines, exactly as the client reads them.

#include "mcp/MCPServer.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Json = MCPServer::Json;

struct Harness {
    QStringList ranTools;
    QString toolText = u"{\"rows\":[]}"_s;
    std::optional<MCPServer::Refusal> refusal;
    int gateAsked = 0;

    MCPServer::LineContext context()
    {
        MCPServer::LineContext context;
        context.tools = Json::array({Json{{"name", "list_meetings"}, {"inputSchema", {{"type", "object"}}}},
                                     Json{{"name", "get_meeting"}, {"inputSchema", {{"type", "object"}}}}});
        context.serverVersion = u"1.2.3"_s;
        context.gate = [this] {
            ++gateAsked;
            return refusal;
        };
        context.runTool = [this](const QString &name, const QString &arguments) {
            ranTools.append(name + u' ' + arguments);
            return toolText;
        };
        return context;
    }

    std::optional<QString> reply(const QString &line) { return MCPServer::replyToLine(line, context()); }
};

TEST(MCPServerTest, LinesGetTheirExactReplies)
{
    AppSettings::StoreOverride settings;
    struct Case {
        const char *name;
        QString line;
        std::optional<QString> reply;
    };
    const QList<Case> cases{
        {"blankLine", u"   \n"_s, std::nullopt},
        {"notJSON", u"{nope"_s, uR"j({"error":{"code":-32700,"message":"не удалось разобрать JSON"},"id":null,"jsonrpc":"2.0"})j"_s},
        {"emptyBatch", u"[]"_s, uR"j({"error":{"code":-32600,"message":"пустой батч"},"id":null,"jsonrpc":"2.0"})j"_s},
        {"bareString", u"\"ping\""_s,
         uR"j({"error":{"code":-32600,"message":"сообщение не является объектом JSON-RPC"},"id":null,"jsonrpc":"2.0"})j"_s},
        {"bareNumber", u"7"_s,
         uR"j({"error":{"code":-32600,"message":"сообщение не является объектом JSON-RPC"},"id":null,"jsonrpc":"2.0"})j"_s},
        {"idZero", uR"j({"jsonrpc":"2.0","id":0,"method":"ping"})j"_s, uR"j({"id":0,"jsonrpc":"2.0","result":{}})j"_s},
        {"idEmptyString", uR"j({"id":"","method":"ping"})j"_s, uR"j({"id":"","jsonrpc":"2.0","result":{}})j"_s},
        {"idFraction", uR"j({"id":2.5,"method":"ping"})j"_s, uR"j({"id":2.5,"jsonrpc":"2.0","result":{}})j"_s},
        {"idTrue", uR"j({"id":true,"method":"ping"})j"_s, std::nullopt},
        {"idNull", uR"j({"id":null,"method":"ping"})j"_s, std::nullopt},
        {"idObject", uR"j({"id":{"a":1},"method":"ping"})j"_s, std::nullopt},
        {"noId", uR"j({"jsonrpc":"2.0","method":"notifications/initialized"})j"_s, std::nullopt},
        {"noMethod", uR"j({"id":4})j"_s, uR"j({"error":{"code":-32600,"message":"нет поля method"},"id":4,"jsonrpc":"2.0"})j"_s},
        {"emptyMethod", uR"j({"id":4,"method":""})j"_s,
         uR"j({"error":{"code":-32600,"message":"нет поля method"},"id":4,"jsonrpc":"2.0"})j"_s},
        {"capitalPing", uR"j({"id":"x","method":"Ping"})j"_s,
         uR"j({"error":{"code":-32601,"message":"неизвестный метод: Ping"},"id":"x","jsonrpc":"2.0"})j"_s},
        {"notificationsOnlyBatch", uR"j([{"method":"a"},{"method":"b","id":null}])j"_s, std::nullopt},
        {"batchWithNumber", uR"j([1,{"id":9,"method":"ping"}])j"_s,
         uR"j([{"error":{"code":-32600,"message":"элемент батча не является объектом"},"id":null,"jsonrpc":"2.0"},{"id":9,"jsonrpc":"2.0","result":{}}])j"_s},
        {"batchOfTwoAndNotification", uR"j([{"id":1,"method":"ping"},{"method":"x"},{"id":"b","method":"ping"}])j"_s,
         uR"j([{"id":1,"jsonrpc":"2.0","result":{}},{"id":"b","jsonrpc":"2.0","result":{}}])j"_s},
        {"callWithoutName", uR"j({"id":5,"method":"tools/call","params":{"name":""}})j"_s,
         uR"j({"error":{"code":-32602,"message":"нужно имя инструмента (params.name)"},"id":5,"jsonrpc":"2.0"})j"_s},
        {"callHiddenTool", uR"j({"id":5,"method":"tools/call","params":{"name":"recognition_health"}})j"_s,
         uR"j({"error":{"code":-32602,"message":"инструмент недоступен: recognition_health"},"id":5,"jsonrpc":"2.0"})j"_s},
        {"callBeforeInitialize", uR"j({"id":6,"method":"tools/call","params":{"name":"list_meetings","arguments":{"limit":3}}})j"_s,
         uR"j({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"{\"rows\":[]}","type":"text"}],"isError":false}})j"_s},
    };
    for (const Case &testCase : cases) {
        Harness harness;
        EXPECT_EQ(harness.reply(testCase.line), testCase.reply) << testCase.name;
    }
}

TEST(MCPServerTest, ToolCallsPassArgumentsAndFlagRefusals)
{
    AppSettings::StoreOverride settings;
    struct Case {
        const char *name;
        QString arguments;     // the JSON of params.arguments, empty: absent
        QString toolText;
        QString expectedArguments;
        bool isError;
    };
    const QList<Case> cases{
        {"objectSortedKeys", uR"j({"z":1,"a":"б"})j"_s, u"[]"_s, uR"j({"a":"б","z":1})j"_s, false},
        {"arrayBecomesEmpty", u"[1,2]"_s, u"{\"error\":\"нет\"}"_s, u"{}"_s, true},
        {"absent", QString(), u"not json"_s, u"{}"_s, false},
        {"errorNull", u"{}"_s, u"{\"error\":null}"_s, u"{}"_s, true},
        {"objectWithoutError", u"{}"_s, u"{\"ok\":1}"_s, u"{}"_s, false},
    };
    for (const Case &testCase : cases) {
        Harness harness;
        harness.toolText = testCase.toolText;
        const QString params = testCase.arguments.isEmpty()
                                   ? uR"j({"name":"get_meeting"})j"_s
                                   : uR"j({"name":"get_meeting","arguments":)j"_s + testCase.arguments + u'}';
        const std::optional<QString> reply = harness.reply(uR"j({"id":1,"method":"tools/call","params":)j"_s + params + u'}');
        ASSERT_TRUE(reply) << testCase.name;
        EXPECT_EQ(harness.ranTools, QStringList{u"get_meeting "_s + testCase.expectedArguments}) << testCase.name;
        const Json parsed = Json::parse(reply->toStdString());
        EXPECT_EQ(parsed["result"]["isError"].get<bool>(), testCase.isError) << testCase.name;
        EXPECT_EQ(QString::fromStdString(parsed["result"]["content"][0]["text"].get<std::string>()), testCase.toolText);
    }
}

TEST(MCPServerTest, TheGateRefusesBeforeAnyToolRunsAndOnlyForCalls)
{
    AppSettings::StoreOverride settings;
    Harness harness;
    harness.refusal = MCPServer::Refusal{-32001, u"ждём"_s};
    EXPECT_EQ(harness.reply(uR"j({"id":"c","method":"tools/call","params":{"name":"list_meetings"}})j"_s),
              uR"j({"error":{"code":-32001,"message":"ждём"},"id":"c","jsonrpc":"2.0"})j"_s);
    EXPECT_TRUE(harness.ranTools.isEmpty());
    ASSERT_TRUE(harness.reply(uR"j({"id":1,"method":"tools/list"})j"_s));
    ASSERT_TRUE(harness.reply(uR"j({"id":2,"method":"initialize"})j"_s));
    // A call without an id is a notification: neither the gate nor the tool sees it.
    EXPECT_FALSE(harness.reply(uR"j({"method":"tools/call","params":{"name":"list_meetings"}})j"_s));
    EXPECT_EQ(harness.gateAsked, 1);
}

TEST(MCPServerTest, InitializeAnswersTheVersionAndTheInstructionsOfTheSettings)
{
    AppSettings::StoreOverride settings;
    struct Case {
        const char *name;
        QString params;
        QString version;
    };
    const QList<Case> cases{
        {"supported", uR"j({"protocolVersion":"2024-11-05"})j"_s, u"2024-11-05"_s},
        {"unknown", uR"j({"protocolVersion":"1999-01-01"})j"_s, u"2025-06-18"_s},
        {"notText", uR"j({"protocolVersion":5})j"_s, u"2025-06-18"_s},
        {"noParams", QString(), u"2025-06-18"_s},
    };
    for (const Case &testCase : cases) {
        Harness harness;
        const QString line = testCase.params.isEmpty()
                                 ? uR"j({"id":1,"method":"initialize"})j"_s
                                 : uR"j({"id":1,"method":"initialize","params":)j"_s + testCase.params + u'}';
        const Json reply = Json::parse(harness.reply(line)->toStdString());
        EXPECT_EQ(QString::fromStdString(reply["result"]["protocolVersion"].get<std::string>()), testCase.version) << testCase.name;
        EXPECT_EQ(reply["result"]["serverInfo"], (Json{{"name", "sayloom"}, {"version", "1.2.3"}}));
        EXPECT_EQ(reply["result"]["capabilities"], (Json{{"tools", {{"listChanged", false}}}}));
    }

    const QString live = u"Если у идущего звонка идёт живая расшифровка"_s;
    EXPECT_FALSE(MCPServer::instructions().contains(live));
    AppSettings::setMcpServerLiveTranscript(true);
    EXPECT_TRUE(MCPServer::instructions().contains(live));
    EXPECT_TRUE(MCPServer::instructions().endsWith(u"в окне расшифровки."_s));

    const QString english = MCPServer::languageNote(u"en"_s);
    EXPECT_TRUE(english.endsWith(u"ищи английскими словами, даже если вопрос задан на другом языке."_s));
    EXPECT_FALSE(english.contains(u"на русском"_s));
    EXPECT_FALSE(english.contains(u"определяется автоматически"_s));
    EXPECT_TRUE(MCPServer::languageNote(u"auto"_s).contains(u"Язык расшифровок определяется автоматически"_s));
    EXPECT_TRUE(MCPServer::languageNote(u"ru"_s).contains(u"«Я», в get_participation"_s));
    EXPECT_TRUE(MCPServer::instructions().contains(u"(sayloom://meeting/<id встречи>)"_s));
}

TEST(MCPServerTest, DeclaredClientNames)
{
    struct Case {
        const char *name;
        QString line;
        std::optional<QString> declared;
    };
    const QString longName(300, u'ж');
    const QList<Case> cases{
        {"nameAndVersion", uR"j({"method":"initialize","params":{"clientInfo":{"name":"  Claude\n","version":"0.9"}}})j"_s,
         u"Claude 0.9"_s},
        {"controlsDropped", uR"j({"method":"initialize","params":{"clientInfo":{"name":"a\u0007b\u2028c"}}})j"_s, u"abc"_s},
        {"long", uR"j({"method":"initialize","params":{"clientInfo":{"name":")j"_s + longName + u"\"}}}"_s, QString(80, u'ж')},
        {"blank", uR"j({"method":"initialize","params":{"clientInfo":{"name":"   "}}})j"_s, std::nullopt},
        {"otherMethod", uR"j({"method":"ping","params":{"clientInfo":{"name":"x"}}})j"_s, std::nullopt},
        {"nameNotText", uR"j({"method":"initialize","params":{"clientInfo":{"name":3}}})j"_s, std::nullopt},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(MCPServer::declaredClientName(testCase.line), testCase.declared) << testCase.name;
}

TEST(MCPServerTest, RefusingWholeLines)
{
    struct Case {
        const char *name;
        QString line;
        std::optional<QString> reply;
    };
    const QList<Case> cases{
        {"number", u"12"_s, std::nullopt},
        {"notification", uR"j({"method":"ping"})j"_s, std::nullopt},
        {"request", uR"j({"id":"q","method":"ping"})j"_s, uR"j({"error":{"code":-32603,"message":"выкл"},"id":"q","jsonrpc":"2.0"})j"_s},
        {"batch", uR"j([{"id":1,"method":"a"},2,{"method":"n"},{"id":"2","method":"b"}])j"_s,
         uR"j([{"error":{"code":-32603,"message":"выкл"},"id":1,"jsonrpc":"2.0"},{"error":{"code":-32603,"message":"выкл"},"id":"2","jsonrpc":"2.0"}])j"_s},
        {"emptyBatch", u"[]"_s, std::nullopt},
        {"broken", u"{"_s, uR"j({"error":{"code":-32700,"message":"не удалось разобрать JSON"},"id":null,"jsonrpc":"2.0"})j"_s},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(MCPServer::refuseLine(testCase.line, -32603, u"выкл"_s), testCase.reply) << testCase.name;
}

} // namespace
} // namespace sayloom
