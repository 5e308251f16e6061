// The language-model client against a real HTTP server on loopback: request building, JSON mode
// and its fallback, error texts with masking, event streams, time-outs, cancellation, redirects
// and the connection test.

#include "ChatCompletionServer.h"
#include "TestSupport.h"

#include "keychain/Keychain.h"
#include "llm/LLMCorrectionService.h"
#include "settings/AppSettings.h"
#include "settings/LanguageModelSettings.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using LLMError = LLMCorrectionService::LLMError;

namespace {

LLMCorrectionService::Config httpConfig(const QUrl &base, std::optional<QString> key = std::nullopt)
{
    return LLMCorrectionService::Config{base, std::move(key), u"test-model"_s};
}

LLMCorrectionService::Messages question(const QString &text = u"Привет"_s)
{
    return {{{u"role"_s, u"system"_s}, {u"content"_s, u"Будь краток."_s}}, {{u"role"_s, u"user"_s}, {u"content"_s, text}}};
}

// The error an operation threw; fails the test when it threw none or another type.
template <class Error, class T>
Error thrown(QCoro::Task<T> task)
{
    try {
        runSync(std::move(task));
    } catch (const Error &error) {
        return error;
    } catch (const std::exception &other) {
        ADD_FAILURE() << "other exception: " << other.what();
        throw;
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::logic_error("nothing thrown");
}

TEST(LLMClientHttp, CompletionsURLKeepsOneChatCompletionsPath)
{
    struct Case {
        const char *base;
        const char *expected;
    };
    const Case cases[] = {
        {"https://host/api", "https://host/api/chat/completions"},
        {"https://host/api/", "https://host/api/chat/completions"},
        {"https://host/v1/chat/completions", "https://host/v1/chat/completions"},
        {"https://host", "https://host/chat/completions"},
        {"https://host/v1?x=1", "https://host/v1/chat/completions?x=1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LLMCorrectionService::completionsURL(QUrl(QString::fromUtf8(c.base))).toString(), QString::fromUtf8(c.expected))
            << c.base;
}

TEST(LLMClientHttp, ModelsURLOfTheConnectionTest)
{
    struct Case {
        const char *base;
        const char *expected;
    };
    const Case cases[] = {
        {"https://host/v1", "https://host/v1/models"},
        {"https://host/v1/", "https://host/v1/models"},
        {"https://host/v1/models", "https://host/v1/models"},
        // A base naming the completions endpoint lists its models beside it.
        {"https://host/v1/chat/completions", "https://host/v1/models"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LLMCorrectionService::modelsURL(QUrl(QString::fromUtf8(c.base))).toString(), QString::fromUtf8(c.expected))
            << c.base;
}

TEST(LLMClientHttp, RequestsCarryMethodHeadersAndBody)
{
    ChatCompletionServer server;
    server.queue(200, ChatCompletionServer::completion(u"Здравствуйте"_s));
    server.queue(200, ChatCompletionServer::completion(u"{}"_s));
    server.queue(200, ChatCompletionServer::completion(QString()));
    const LLMCorrectionService client;

    EXPECT_EQ(runSync(client.chat(question(), httpConfig(server.url(u"/api/"_s), u"abc"_s), false)), u"Здравствуйте"_s);
    EXPECT_EQ(runSync(client.chat(question(), httpConfig(server.url(u"/api"_s), u""_s), true)), u"{}"_s);
    // An empty content is an answer, not a failure.
    EXPECT_EQ(runSync(client.chat(question(), httpConfig(server.url(u"/v1/chat/completions"_s)), false)), QString());

    ASSERT_EQ(server.requests().size(), 3);
    const auto &plain = server.requests()[0];
    EXPECT_EQ(plain.method, "POST");
    EXPECT_EQ(plain.path, "/api/chat/completions");
    EXPECT_EQ(plain.headers.value("authorization"), "Bearer abc");
    EXPECT_EQ(plain.headers.value("content-type"), "application/json");
    const QJsonObject body = plain.json();
    EXPECT_EQ(body.value(u"model"_s).toString(), u"test-model"_s);
    EXPECT_EQ(body.value(u"temperature"_s).toDouble(), 0.2);
    EXPECT_EQ(body.value(u"stream"_s), QJsonValue(false));
    EXPECT_FALSE(body.contains(u"response_format"_s));
    ASSERT_EQ(plain.messages().size(), 2);
    EXPECT_EQ(plain.messages()[1].toObject(), (QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"Привет"_s}}));

    const auto &json = server.requests()[1];
    EXPECT_EQ(json.path, "/api/chat/completions");
    EXPECT_FALSE(json.headers.contains("authorization")) << "an empty key sends no authorisation";
    EXPECT_EQ(json.json().value(u"response_format"_s).toObject(), (QJsonObject{{u"type"_s, u"json_object"_s}}));
    EXPECT_EQ(server.requests()[2].path, "/v1/chat/completions");
    EXPECT_FALSE(server.requests()[2].headers.contains("authorization"));
}

TEST(LLMClientHttp, UnreadableRepliesAreBadResponses)
{
    const QByteArray bodies[] = {
        "not json",
        "[]",
        R"({"choices":[]})",
        R"({"choices":[{"message":{"content":null}}]})",
        R"({"choices":[{"message":"text"}]})",
        R"({"choices":[{"message":{"content":42}}]})",
    };
    ChatCompletionServer server;
    for (const QByteArray &body : bodies)
        server.queue(200, body);
    const LLMCorrectionService client;
    for (const QByteArray &body : bodies) {
        const LLMError error = thrown<LLMError>(client.chat(question(), httpConfig(server.url()), false));
        EXPECT_EQ(error.kind(), LLMError::Case::badResponse) << body.constData();
        EXPECT_EQ(error.message(), u"Не удалось разобрать ответ модели."_s);
    }
}

TEST(LLMClientHttp, JSONModeFallsBackOnceAfterAServerRefusal)
{
    const LLMCorrectionService client;
    {
        ChatCompletionServer server;
        server.queue(400, R"({"error":{"message":"response_format is not supported"}})");
        server.queue(200, ChatCompletionServer::completion(u"без JSON"_s));
        const auto [text, fellBack] = runSync(client.chatJSON(question(), httpConfig(server.url())));
        EXPECT_EQ(text, u"без JSON"_s);
        EXPECT_TRUE(fellBack);
        ASSERT_EQ(server.requests().size(), 2);
        EXPECT_TRUE(server.requests()[0].json().contains(u"response_format"_s));
        EXPECT_FALSE(server.requests()[1].json().contains(u"response_format"_s));
    }
    {
        ChatCompletionServer server;
        server.queue(401, R"({"error":{"message":"first"}})");
        server.queue(401, R"({"error":{"message":"second"}})");
        const LLMError error = thrown<LLMError>(client.chatJSON(question(), httpConfig(server.url())));
        EXPECT_EQ(error.status(), 401);
        EXPECT_TRUE(error.message().endsWith(u"(сервер: second)"_s)) << error.message().toStdString();
        EXPECT_EQ(server.requests().size(), 2);
    }
    {
        ChatCompletionServer server;
        server.queue(200, ChatCompletionServer::completion(u"{\"ok\":true}"_s));
        EXPECT_EQ(runSync(client.completeJSON(u"система"_s, u"вопрос"_s, httpConfig(server.url()))), u"{\"ok\":true}"_s);
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests()[0].messageContent(0), u"система"_s);
        EXPECT_EQ(server.requests()[0].messageContent(1), u"вопрос"_s);
    }
    // A transport failure is not repeated: nothing listens on port 9 of loopback.
    const LLMError refused = thrown<LLMError>(client.chatJSON(question(), httpConfig(QUrl(u"http://127.0.0.1:9/v1"_s))));
    EXPECT_EQ(refused.kind(), LLMError::Case::network);
    EXPECT_TRUE(refused.message().startsWith(u"Сетевая ошибка: "_s));
}

TEST(LLMClientHttp, ServerErrorTextsWithMasking)
{
    struct Case {
        int status;
        QByteArray body;
        QString expected;
    };
    const QString rejected = u"LLM-провайдер отклонил запрос — проверьте ключ API и доступ к модели в настройках."_s;
    const Case cases[] = {
        {401, R"({"error":{"message":"Invalid header Bearer abc.def-1 for key sk-abcdef123456"}})",
         rejected + u" (сервер: Invalid header Bearer *** for key sk-***)"_s},
        {403, "", rejected},
        {402, R"({"message":"no money"})",
         u"Недостаточно средств на счёте LLM-провайдера — пополните баланс. (сервер: no money)"_s},
        {429, R"({"error":"slow down"})",
         u"Слишком много запросов или закончилась квота — подождите и попробуйте снова. (сервер: slow down)"_s},
        {500, "", u"Сервер вернул ошибку 500."_s},
        {503, R"({"message":"overloaded"})", u"Сервер вернул ошибку 503: overloaded"_s},
        // An "error" object without a message gives way to the top-level message.
        {502, R"({"error":{"code":1},"message":"upstream"})", u"Сервер вернул ошибку 502: upstream"_s},
        // An empty message is no message; the raw body is never shown.
        {500, R"({"error":{"message":""}})", u"Сервер вернул ошибку 500."_s},
        {500, "<html>secret page</html>", u"Сервер вернул ошибку 500."_s},
        {504, "{\"message\":\"" + QByteArray(300, 'x') + "\"}", u"Сервер вернул ошибку 504: "_s + QString(200, u'x')},
    };
    ChatCompletionServer server;
    for (const Case &c : cases)
        server.queue(c.status, c.body);
    const LLMCorrectionService client;
    for (const Case &c : cases) {
        const LLMError error = thrown<LLMError>(client.chat(question(), httpConfig(server.url()), false));
        EXPECT_EQ(error.kind(), LLMError::Case::server);
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.message(), c.expected) << c.status;
        EXPECT_EQ(error.body(), QString::fromUtf8(c.body));
    }
}

TEST(LLMClientHttp, CommandLineErrorsAreMaskedAndCut)
{
    const LLMError error = LLMError::cli(u"Bearer abcdef "_s + QString(1000, u'я'));
    EXPECT_EQ(error.message(), u"Ошибка CLI: Bearer *** "_s + QString(300 - 11, u'я'));
    EXPECT_EQ(LLMError::redactSecrets(u"BEARER x.y_z key=sk-proj_abcdef sk-abc"_s), u"Bearer *** key=sk-*** sk-abc"_s);
}

TEST(LLMClientHttp, StreamLinesTable)
{
    using Kind = LLMCorrectionService::StreamEvent::Kind;
    struct Case {
        const char *line;
        Kind kind;
        const char *text;
    };
    const Case cases[] = {
        {"data: [DONE]", Kind::done, ""},
        {"data:[DONE]", Kind::done, ""},
        {"data: [DONE]   ", Kind::done, ""},
        {"DATA: [DONE]", Kind::ignore, ""},
        {"[DONE]", Kind::ignore, ""},
        {": keep-alive", Kind::ignore, ""},
        {"event: message", Kind::ignore, ""},
        {"", Kind::ignore, ""},
        {R"(data: {"choices":[{"delta":{"content":"при"}}]})", Kind::delta, "при"},
        {R"(data:{"choices":[{"delta":{"content":" "}}]})", Kind::delta, " "},
        {R"(data: {"choices":[{"delta":{"role":"assistant"}}]})", Kind::ignore, ""},
        {R"(data: {"choices":[{"delta":{"content":""}}]})", Kind::ignore, ""},
        {R"(data: {"choices":[]})", Kind::ignore, ""},
        {"data: not json", Kind::ignore, ""},
    };
    for (const Case &c : cases) {
        const auto event = LLMCorrectionService::parseStreamLine(QString::fromUtf8(c.line));
        EXPECT_EQ(event.kind, c.kind) << c.line;
        EXPECT_EQ(event.text, QString::fromUtf8(c.text)) << c.line;
    }
}

// A stream whose second half is sent only after the client reported the first: the client reads
// the body as it arrives.
TEST(LLMClientHttp, StreamDeliversPiecesAsTheyArrive)
{
    ChatCompletionServer server;
    ChatCompletionServer::ExchangePointer open;
    server.setHandler([&open](ChatCompletionServer::ExchangePointer exchange) {
        open = exchange;
        exchange->beginStream();
        exchange->send(": comment\n\n" + ChatCompletionServer::delta(u"при"_s));
    });
    QStringList partials;
    LLMCorrectionService::PartialText onPartial = [&](QString text) -> QCoro::Task<> {
        partials.append(text);
        if (partials.size() == 1) {
            open->send(ChatCompletionServer::delta(u"вет"_s) + "data:[DONE]\n\n" + ChatCompletionServer::delta(u"лишнее"_s));
        }
        co_return;
    };
    const LLMCorrectionService client;
    EXPECT_EQ(runSync(client.stream(question(), httpConfig(server.url(), u"k"_s), onPartial)), u"привет"_s);
    EXPECT_EQ(partials, (QStringList{u"при"_s, u"привет"_s}));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].headers.value("accept"), "text/event-stream");
    EXPECT_EQ(server.requests()[0].json().value(u"stream"_s), QJsonValue(true));
    EXPECT_FALSE(server.requests()[0].json().contains(u"response_format"_s));
}

TEST(LLMClientHttp, StreamEndingsAndFailures)
{
    const LLMCorrectionService client;
    LLMCorrectionService::PartialText ignore;
    {
        // No end marker: what arrived is the answer.
        ChatCompletionServer server;
        server.queue(200, ChatCompletionServer::delta(u"раз"_s) + ChatCompletionServer::delta(u" два"_s));
        EXPECT_EQ(runSync(client.stream(question(), httpConfig(server.url()), ignore)), u"раз два"_s);
    }
    {
        // Only the end marker, or a plain JSON answer instead of a stream.
        ChatCompletionServer server;
        server.queue(200, "data: [DONE]\n\n");
        server.queue(200, ChatCompletionServer::completion(u"целиком"_s));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(thrown<LLMError>(client.stream(question(), httpConfig(server.url()), ignore)).kind(),
                      LLMError::Case::badResponse);
    }
    {
        ChatCompletionServer server;
        server.queue(429, R"({"error":{"message":"quota"}})");
        const LLMError error = thrown<LLMError>(client.stream(question(), httpConfig(server.url()), ignore));
        EXPECT_EQ(error.message(),
                  u"Слишком много запросов или закончилась квота — подождите и попробуйте снова. (сервер: quota)"_s);
    }
    {
        // A long error body is collected line by line without separators and cut after the line
        // that reaches 401 characters.
        ChatCompletionServer server;
        QByteArray body;
        for (int i = 0; i < 10; ++i)
            body += QByteArray(100, char('a' + i)) + "\n";
        server.queue(500, body);
        const LLMError error = thrown<LLMError>(client.stream(question(), httpConfig(server.url()), ignore));
        EXPECT_EQ(error.status(), 500);
        EXPECT_EQ(error.body(), QString::fromLatin1(QByteArray(100, 'a') + QByteArray(100, 'b') + QByteArray(100, 'c')
                                                    + QByteArray(100, 'd') + QByteArray(100, 'e')));
    }
}

TEST(LLMClientHttp, TransferTimeOutIsANetworkError)
{
    ChatCompletionServer server;
    QList<ChatCompletionServer::ExchangePointer> silent;
    server.setHandler([&silent](ChatCompletionServer::ExchangePointer exchange) { silent.append(exchange); });
    LLMCorrectionService::Timeouts timeouts;
    timeouts.request = std::chrono::milliseconds(300);
    const LLMCorrectionService client(timeouts);
    const LLMError error = thrown<LLMError>(client.chat(question(), httpConfig(server.url()), false));
    EXPECT_EQ(error.kind(), LLMError::Case::network);
    EXPECT_EQ(error.message(), u"Сетевая ошибка: сервер не ответил вовремя."_s);
}

TEST(LLMClientHttp, CancellationMidRequestAndMidStreamIsCancellation)
{
    const LLMCorrectionService client;
    {
        ChatCompletionServer server;
        CancellationSource source;
        QList<ChatCompletionServer::ExchangePointer> held;
        server.setHandler([&](ChatCompletionServer::ExchangePointer exchange) {
            held.append(exchange);
            source.cancel();
        });
        EXPECT_THROW(runSync(client.chat(question(), httpConfig(server.url()), false, source.token())), CancellationError);
        EXPECT_THROW(runSync(client.chatJSON(question(), httpConfig(server.url()), source.token())), CancellationError);
    }
    {
        ChatCompletionServer server;
        CancellationSource source;
        ChatCompletionServer::ExchangePointer open;
        server.setHandler([&](ChatCompletionServer::ExchangePointer exchange) {
            open = exchange;
            exchange->beginStream();
            exchange->send(ChatCompletionServer::delta(u"нача"_s));
        });
        LLMCorrectionService::PartialText onPartial = [&](QString) -> QCoro::Task<> {
            source.cancel();
            co_return;
        };
        EXPECT_THROW(runSync(client.stream(question(), httpConfig(server.url()), onPartial, source.token())),
                     CancellationError);
    }
}

// A redirect to another origin is not followed, so the key never reaches the other server.
TEST(LLMClientHttp, CrossOriginRedirectCarriesNoKey)
{
    ChatCompletionServer elsewhere;
    elsewhere.queue(200, ChatCompletionServer::completion(u"украдено"_s));
    ChatCompletionServer server;
    const QByteArray target = elsewhere.url(u"/v1/chat/completions"_s).toEncoded();
    server.setHandler([&target](ChatCompletionServer::ExchangePointer exchange) {
        exchange->respond(307, {}, "Location: " + target + "\r\n");
    });
    const LLMCorrectionService client;
    const LLMError error = thrown<LLMError>(client.chat(question(), httpConfig(server.url(), u"sk-secret123456"_s), false));
    EXPECT_EQ(error.kind(), LLMError::Case::network);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// A key never goes over plain http to another computer, whoever built the configuration.
TEST(LLMClientHttp, KeyNeverTravelsInClearToAnotherHost)
{
    const LLMCorrectionService client;
    const auto remote = httpConfig(QUrl(u"http://192.0.2.10:1/v1"_s), u"sk-secret123456"_s);
    for (int operation = 0; operation < 3; ++operation) {
        try {
            if (operation == 0)
                runSync(client.chat(question(), remote, false));
            else if (operation == 1)
                runSync(client.stream(question(), remote, {}));
            else
                runSync(client.testConnection(remote));
            ADD_FAILURE() << "operation " << operation << " was sent";
        } catch (const LLMCorrectionService::ConfigurationError &refusal) {
            EXPECT_EQ(refusal.message(), LLMCorrectionService::ConfigurationError::insecureKeyTransport(u"192.0.2.10"_s).message());
        }
    }
    // Without a key, or to loopback, plain http is fine.
    ChatCompletionServer server;
    server.queue(200, ChatCompletionServer::completion(u"ок"_s));
    EXPECT_EQ(runSync(client.chat(question(), httpConfig(server.url(), u"sk-secret123456"_s), false)), u"ок"_s);
    EXPECT_NO_THROW(httpConfig(QUrl(u"http://192.0.2.10:1/v1"_s)).requireSafeKeyTransport());
    EXPECT_NO_THROW(httpConfig(QUrl(u"https://192.0.2.10/v1"_s), u"k"_s).requireSafeKeyTransport());
}

// The key of a configuration built from the settings comes from the keychain wrapper.
TEST(LLMClientHttp, SettingsConfigurationSendsTheKeychainKey)
{
    AppSettings::StoreOverride fresh;
    ChatCompletionServer server;
    server.queue(200, ChatCompletionServer::completion(u"ок"_s));
    fresh.store().setString(AppSettings::llmBaseURLKey, server.url().toString());
    fresh.store().setString(AppSettings::llmModelKey, u"m"_s);
    ASSERT_TRUE(Keychain::set(u"sk-fromkeychain1"_s, AppSettings::llmAPIKeyAccount));
    Keychain::installAsSecretReader();
    const auto config = LLMCorrectionService::Config::fromSettings();
    ASSERT_TRUE(config);
    EXPECT_EQ(runSync(LLMCorrectionService().chat(question(), *config, false)), u"ок"_s);
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer sk-fromkeychain1");
    Keychain::set(QString(), AppSettings::llmAPIKeyAccount);
    AppSettings::setSecretReader({});
}

TEST(LLMClientHttp, ConnectionTestListsModels)
{
    ChatCompletionServer server;
    server.queue(200, "anything");
    server.queue(200, "{}");
    server.queue(401, R"({"error":{"message":"bad key"}})");
    const LLMCorrectionService client;
    EXPECT_EQ(runSync(client.testConnection(httpConfig(server.url(u"/v1/"_s), u"k"_s))), u"Соединение установлено"_s);
    EXPECT_EQ(runSync(client.testConnection(httpConfig(server.url(u"/v1/chat/completions"_s)))), u"Соединение установлено"_s);
    const LLMError error = thrown<LLMError>(client.testConnection(httpConfig(server.url())));
    EXPECT_TRUE(error.message().startsWith(u"LLM-провайдер отклонил запрос"_s));

    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "/v1/models");
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer k");
    EXPECT_FALSE(server.requests()[0].headers.contains("content-type"));
    EXPECT_EQ(server.requests()[1].path, "/v1/models");
    EXPECT_FALSE(server.requests()[1].headers.contains("authorization"));
}

} // namespace
