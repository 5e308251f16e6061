// The assistant's tool loop: native tool calls against a loopback server, the self-check with a
// scripted turn replacement, command-line tool turns with a stand-in tool, and the pure helpers.

#include "ChatCompletionServer.h"
#include "FakeChatTool.h"
#include "TestSupport.h"

#include "llm/LLMCorrectionService.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <deque>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using LLMError = LLMCorrectionService::LLMError;
using ChatMessage = LLMCorrectionService::ChatMessage;
using AssistantReply = LLMCorrectionService::AssistantReply;
using ToolCall = LLMCorrectionService::ToolCall;

namespace {

const QString catalogue = uR"([
 {"type":"function","function":{"name":"search_transcripts","parameters":{"type":"object",
   "properties":{"query":{"type":"string"},"limit":{"type":"integer"},"exact":{"type":"boolean"},"when":{"type":"date"},
                 "from":{}},"required":["query"]}}},
 {"type":"function","function":{"name":"app_help"}},
 {"type":"function","function":{"parameters":{}}}
])"_s;

QJsonObject call(const QString &id, const QString &name, const QJsonValue &arguments)
{
    return {{u"id"_s, id}, {u"type"_s, u"function"_s}, {u"function"_s, QJsonObject{{u"name"_s, name}, {u"arguments"_s, arguments}}}};
}

struct ToolLog {
    QList<std::pair<QString, QString>> runs;
    LLMCorrectionService::ExecuteTool execute()
    {
        return [this](QString name, QString arguments) -> QCoro::Task<QString> {
            runs.append({name, arguments});
            co_return u"{\"result\":\""_s + name + u"\"}"_s;
        };
    }
};

LLMCorrectionService::AgentRequest request(int limit, bool selfCheck)
{
    LLMCorrectionService::AgentRequest r;
    r.question = u"Что решили по бюджету?"_s;
    r.history = {{u"user"_s, u"Привет"_s}, {u"assistant"_s, u"Здравствуйте"_s}};
    r.now = u"17 декабря 2026, 13:00"_s;
    r.ownerNote = u" Я — Иван "_s;
    r.styleNote = u"  "_s;
    r.toolsJSON = catalogue;
    r.turnLimit = limit;
    r.selfCheck = selfCheck;
    return r;
}

// Two tool calls in one turn, then an answer, then the self-check confirmation: the answer before
// the check is returned, and every request carries the conversation so far.
TEST(AgentToolChat, ToolCallsOverHTTPWithSelfCheck)
{
    ChatCompletionServer server;
    QJsonArray calls{call(u"c1"_s, u"search_transcripts"_s, u"{\"query\":\"бюджет\"}"_s),
                     call(u"c2"_s, u"app_help"_s, QJsonObject{{u"x"_s, 1}}), QJsonObject{{u"id"_s, u"broken"_s}}};
    server.queue(200, ChatCompletionServer::toolCallsCompletion(calls));
    server.queue(200, ChatCompletionServer::completion(u"  Решили урезать бюджет.  "_s));
    server.queue(200, ChatCompletionServer::completion(u"Ответ после проверки"_s));
    ToolLog tools;
    QStringList activity;
    const QString answer = runSync(LLMCorrectionService().agentChat(
        request(8, true), LLMCorrectionService::Config{server.url(), u"k"_s, u"m"_s}, tools.execute(), {},
        [&](const QString &name, const QString &) { activity.append(name); }));
    EXPECT_EQ(answer, u"Решили урезать бюджет."_s);
    EXPECT_EQ(tools.runs, (QList<std::pair<QString, QString>>{{u"search_transcripts"_s, u"{\"query\":\"бюджет\"}"_s},
                                                               {u"app_help"_s, u"{}"_s}}));
    EXPECT_EQ(activity, (QStringList{u"search_transcripts"_s, u"app_help"_s}));

    ASSERT_EQ(server.requests().size(), 3);
    const QJsonObject first = server.requests()[0].json();
    EXPECT_EQ(first.value(u"tool_choice"_s).toString(), u"auto"_s);
    EXPECT_EQ(first.value(u"tools"_s).toArray().size(), 3);
    EXPECT_FALSE(first.contains(u"response_format"_s));
    const QJsonArray firstMessages = first.value(u"messages"_s).toArray();
    ASSERT_EQ(firstMessages.size(), 4);
    EXPECT_EQ(firstMessages[0][u"content"_s].toString(),
              DefaultPrompts::agentSystem() + u"\n\nЯ — Иван\n\nСейчас: 17 декабря 2026, 13:00."_s);
    EXPECT_EQ(firstMessages[3][u"content"_s].toString(), u"Что решили по бюджету?"_s);

    const QJsonArray second = server.requests()[1].json().value(u"messages"_s).toArray();
    ASSERT_EQ(second.size(), 7);
    EXPECT_FALSE(second[4].toObject().contains(u"content"_s)) << "an assistant message with tool calls has no content";
    EXPECT_EQ(second[4][u"tool_calls"_s].toArray().size(), 2);
    EXPECT_EQ(second[5].toObject(), (QJsonObject{{u"role"_s, u"tool"_s}, {u"content"_s, u"{\"result\":\"search_transcripts\"}"_s},
                                                 {u"tool_call_id"_s, u"c1"_s}}));
    EXPECT_EQ(second[6][u"tool_call_id"_s].toString(), u"c2"_s);

    const QJsonArray third = server.requests()[2].json().value(u"messages"_s).toArray();
    ASSERT_EQ(third.size(), 9);
    EXPECT_EQ(third[7][u"content"_s].toString(), u"Решили урезать бюджет."_s);
    EXPECT_EQ(third[8][u"content"_s].toString(), DefaultPrompts::agentSelfCheck());
}

TEST(AgentToolChat, FinalTurnOffersNoTools)
{
    ChatCompletionServer server;
    server.queue(200, ChatCompletionServer::toolCallsCompletion({call(u"c1"_s, u"app_help"_s, u"{}"_s)}));
    server.queue(200, ChatCompletionServer::completion(u" Итог "_s));
    ToolLog tools;
    auto r = request(0, false);
    EXPECT_EQ(runSync(LLMCorrectionService().agentChat(r, LLMCorrectionService::Config{server.url(), {}, u"m"_s}, tools.execute())),
              u"Итог"_s);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests()[1].json().contains(u"tools"_s));
    EXPECT_FALSE(server.requests()[1].json().contains(u"tool_choice"_s));
}

// Scripted turns: each case lists the replies of the model in order.
TEST(AgentToolChat, SelfCheckCases)
{
    struct Case {
        const char *name;
        int limit;
        bool selfCheck;
        QList<AssistantReply> turns;
        std::optional<QString> answer;   // none: fails
        int expectedTurns;
        std::optional<LLMError::Case> error = std::nullopt;
    };
    const auto tool = AssistantReply::toolCalls({ToolCall{u"c"_s, u"app_help"_s, u"{}"_s}});
    const auto text = [](const char *t) { return AssistantReply::finalAnswer(QString::fromUtf8(t)); };
    const QList<Case> cases{
        {"answer, confirm: the first answer", 8, true, {text(" первый "), text("второй")}, u"первый"_s, 2},
        {"answer, tools, answer: the new answer", 8, true, {text("первый"), tool, text(" новый ")}, u"новый"_s, 3},
        {"no self-check", 8, false, {text(" сразу ")}, u"сразу"_s, 1},
        {"tools until the limit, then a final turn", 2, false, {tool, tool, text(" финал ")}, u"финал"_s, 3},
        {"final turn still asks for tools", 1, false, {tool, tool}, std::nullopt, 2, LLMError::Case::badResponse},
        {"answer in the last turn with self-check", 1, true, {text("ранний"), text("поздний")}, u"ранний"_s, 2},
        {"markup in the final turn fails", 1, true, {text("ранний"), text("<tool_call>x")}, std::nullopt, 2,
         LLMError::Case::toolMarkupLeak},
        {"markup in an answer fails", 8, true, {text("<TOOL_CALL>{}")}, std::nullopt, 1, LLMError::Case::toolMarkupLeak},
        {"negative limit acts as one", -3, false, {tool, text("x")}, u"x"_s, 2},
        {"empty list of calls is a tool turn", 2, false, {AssistantReply::toolCalls({}), text("y")}, u"y"_s, 2},
    };
    for (const Case &c : cases) {
        auto turns = std::make_shared<std::deque<AssistantReply>>(c.turns.begin(), c.turns.end());
        auto asked = std::make_shared<int>(0);
        LLMCorrectionService::TurnReplacement replacement = [turns, asked](QList<ChatMessage>) -> QCoro::Task<AssistantReply> {
            ++*asked;
            if (turns->empty())
                co_return AssistantReply::finalAnswer(u"лишний ход"_s);
            AssistantReply next = turns->front();
            turns->pop_front();
            co_return next;
        };
        ToolLog tools;
        auto r = request(c.limit, c.selfCheck);
        try {
            const QString answer = runSync(LLMCorrectionService().agentChat(
                r, LLMCorrectionService::Config{QUrl(u"http://127.0.0.1:9"_s), {}, u"m"_s}, tools.execute(), replacement));
            EXPECT_EQ(std::optional<QString>(answer), c.answer) << c.name;
        } catch (const LLMError &error) {
            EXPECT_FALSE(c.answer) << c.name << ": " << error.what();
            EXPECT_EQ(std::optional(error.kind()), c.error) << c.name;
        }
        EXPECT_EQ(*asked, c.expectedTurns) << c.name;
    }
}

TEST(AgentToolChat, ToolListText)
{
    EXPECT_EQ(LLMCorrectionService::renderToolsAsText(catalogue),
              u"— search_transcripts: query* (строка), exact (да/нет), from (строка), limit (число), when (date)\n"
              u"— app_help: без параметров"_s);
    EXPECT_EQ(LLMCorrectionService::renderToolsAsText(u"[]"_s), QString());
    EXPECT_EQ(LLMCorrectionService::renderToolsAsText(u"не json"_s), QString());
    EXPECT_EQ(LLMCorrectionService::renderToolsAsText(u"[1]"_s), QString());
}

TEST(AgentToolChat, ConversationTextForCommandLineTools)
{
    ChatMessage system{u"system"_s, u"системный"_s, {}, {}};
    ChatMessage user{u"user"_s, u"вопрос"_s, {}, {}};
    ChatMessage asked{u"assistant"_s, u"скрыто"_s, {}, QList<ToolCall>{{u"c1"_s, u"search"_s, u"{\"q\":1}"_s},
                                                                     {u"c2"_s, u"help"_s, u"{}"_s}}};
    ChatMessage result{u"tool"_s, u"{\"ok\":true}"_s, u"c1"_s, {}};
    ChatMessage answer{u"assistant"_s, std::nullopt, {}, {}};
    EXPECT_EQ(LLMCorrectionService::flattenForCLI({system, user, asked, result, answer}),
              u"Пользователь:\nвопрос\n\n[Твой вызов инструмента]\n{\"tool\": \"search\", \"args\": {\"q\":1}}\n"
              u"{\"tool\": \"help\", \"args\": {}}\n\n[Результат инструмента]\n{\"ok\":true}\n\nАссистент:\n"_s);
}

TEST(AgentToolChat, FirstJSONObjectAndCommandLineReplies)
{
    struct Case {
        const char *text;
        std::optional<QString> object;
    };
    const Case cases[] = {
        {R"(Вот: {"tool":"a","args":{"q":"}{"}} и ещё {"x":1})", uR"({"tool":"a","args":{"q":"}{"}})"_s},
        {R"({"s":"кавычка \" и }"} хвост)", uR"({"s":"кавычка \" и }"})"_s},
        {"{ незакрытая", std::nullopt},
        {"без объекта", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LLMCorrectionService::extractJSONObject(QString::fromUtf8(c.text)), c.object) << c.text;

    EXPECT_EQ(LLMCorrectionService::parseCLIToolReply(
                  u"Сначала поищу.\n{\"tool\": \"search_transcripts\", \"args\": {\"query\": \"бюджет }\"}}\nЖду."_s),
              AssistantReply::toolCalls({ToolCall{u"call_cli"_s, u"search_transcripts"_s, u"{\"query\":\"бюджет }\"}"_s}}));
    EXPECT_EQ(LLMCorrectionService::parseCLIToolReply(u"{\"tool\":\"a\",\"arguments\":\"{\\\"x\\\":1}\"}"_s),
              AssistantReply::toolCalls({ToolCall{u"call_cli"_s, u"a"_s, u"{\"x\":1}"_s}}));
    EXPECT_EQ(LLMCorrectionService::parseCLIToolReply(u"{\"tool\":\"a\",\"args\":5}"_s),
              AssistantReply::toolCalls({ToolCall{u"call_cli"_s, u"a"_s, u"{}"_s}}));
    EXPECT_EQ(LLMCorrectionService::parseCLIToolReply(u" {\"tool\":\"  \"} "_s),
              AssistantReply::finalAnswer(u"{\"tool\":\"  \"}"_s));
    EXPECT_EQ(LLMCorrectionService::parseCLIToolReply(u"\n Просто ответ \n"_s), AssistantReply::finalAnswer(u"Просто ответ"_s));
}

TEST(AgentToolChat, MarkupTest)
{
    const std::pair<const char *, bool> cases[] = {
        {"<tool_call>{}</tool_call>", true},
        {"<Function_Calls><invoke name=\"x\">", true},
        {"<function_call>", true},
        {"tool_calls: <parameter name=\"q\">", true},
        {"Я посмотрел tool_calls в логах", false},
        {"обычный ответ", false},
    };
    for (const auto &[text, leak] : cases)
        EXPECT_EQ(LLMCorrectionService::looksLikeToolMarkup(QString::fromUtf8(text)), leak) << text;
}

TEST(AgentToolChat, ReplyDecoding)
{
    EXPECT_EQ(LLMCorrectionService::parseAssistantMessage(QJsonObject{{u"content"_s, QJsonValue::Null}}),
              AssistantReply::finalAnswer(QString()));
    EXPECT_EQ(LLMCorrectionService::parseAssistantMessage(
                  QJsonObject{{u"tool_calls"_s, QJsonArray{QJsonObject{{u"id"_s, 1}}}}, {u"content"_s, u"текст"_s}}),
              AssistantReply::finalAnswer(u"текст"_s));
    const QJsonObject encoded = LLMCorrectionService::encodeToolTurnMessage(ChatMessage{u"assistant"_s, u"x"_s, {}, QList<ToolCall>{}});
    EXPECT_EQ(encoded, (QJsonObject{{u"role"_s, u"assistant"_s}, {u"tool_calls"_s, QJsonArray{}}}));
}

// A command-line tool turn: the tools are described in the system text, the reply's JSON object
// becomes a call, and the last turn has no tools.
TEST(AgentToolChat, CommandLineToolTurns)
{
    FakeChatTool tool;
    LLMCorrectionService::Config config{QUrl(u"cli://local"_s), std::nullopt, QString(),
                                        LLMCorrectionService::Backend::cli(CLISpec{tool.path(), CLIKind::claudeCode, {}, {}})};
    const QList<ChatMessage> messages{ChatMessage{u"system"_s, u"Система."_s, {}, {}}, ChatMessage{u"user"_s, u"Вопрос"_s, {}, {}}};
    {
        EnvironmentVariable mode("FAKE_CHAT_MODE", u"other"_s);
        EnvironmentVariable reply("FAKE_CHAT_REPLY", u"{\"type\":\"result\",\"result\":\"{\\\"tool\\\":\\\"app_help\\\",\\\"args\\\":{}}\"}"_s);
        EXPECT_EQ(runSync(LLMCorrectionService().toolTurn(messages, catalogue, config)),
                  AssistantReply::toolCalls({ToolCall{u"call_cli"_s, u"app_help"_s, u"{}"_s}}));
        const QString input = QString::fromUtf8(tool.runs().last().input);
        EXPECT_TRUE(input.startsWith(u"Система.\n\n"_s + DefaultPrompts::cliToolInstructions() + u"— search_transcripts: "_s));
        EXPECT_TRUE(input.endsWith(u"\n\nПользователь:\nВопрос"_s));

        // Without tools a JSON object in the reply is just the answer.
        EXPECT_EQ(runSync(LLMCorrectionService().cliToolTurn(messages, u"[]"_s, config)),
                  AssistantReply::finalAnswer(u"{\"tool\":\"app_help\",\"args\":{}}"_s));
        EXPECT_TRUE(QString::fromUtf8(tool.runs().last().input).startsWith(u"Система.\n\n"_s + DefaultPrompts::toolsUnavailable()));
    }
    try {
        runSync(LLMCorrectionService().cliToolTurn(messages, catalogue, LLMCorrectionService::Config{QUrl(u"https://x"_s), {}, u"m"_s}));
        ADD_FAILURE();
    } catch (const LLMError &error) {
        EXPECT_EQ(error.message(), u"Ошибка CLI: CLI-движок недоступен"_s);
    }
}

} // namespace
