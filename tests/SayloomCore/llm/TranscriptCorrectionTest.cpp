// Transcript correction: the batch planner, the reading of replies, and whole runs against a
// loopback server (parallel batches, retries, raw text kept where the server fails) and through a
// stand-in command-line tool.

#include "ChatCompletionServer.h"
#include "FakeChatTool.h"
#include "TestSupport.h"

#include "llm/LLMCorrectionService.h"

#include <QFile>
#include <QJsonArray>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using Line = LLMCorrectionService::CorrectionLine;
using Batch = LLMCorrectionService::Batch;
using LLMError = LLMCorrectionService::LLMError;

namespace {

QList<Line> alternating(int count, int speakers, const QString &text = u"реплика"_s)
{
    QList<Line> lines;
    for (int i = 0; i < count; ++i)
        lines.append({u"Спикер %1"_s.arg(i % speakers), text + QString::number(i)});
    return lines;
}

QList<Line> oneSpeaker(int count, const QString &speaker, const QString &text = u"слово"_s)
{
    QList<Line> lines;
    for (int i = 0; i < count; ++i)
        lines.append({speaker, text});
    return lines;
}

TEST(CorrectionPlanner, BatchesKeepSpeakerRunsTogetherWithinTheLimits)
{
    struct Case {
        const char *name;
        QList<Line> lines;
        QList<Batch> expected;
    };
    const QList<Line> tenThenLong = oneSpeaker(10, u"А"_s) + oneSpeaker(30, u"Б"_s, QString(150, u'ж'));
    const QList<Case> cases{
        {"empty", {}, {}},
        {"61 lines of one speaker", oneSpeaker(61, u"А"_s), {{0, 60}, {60, 61}}},
        {"200 alternating", alternating(200, 3), {{0, 60}, {60, 120}, {120, 180}, {180, 200}}},
        {"a long run after a pending batch", tenThenLong, {{0, 10}, {10, 40}}},
        {"one line of 5000 characters", QList<Line>{{u"А"_s, u"к"_s}, {u"Б"_s, QString(5000, u'д')}, {u"А"_s, u"к"_s}},
         {{0, 1}, {1, 2}, {2, 3}}},
        {"runs merged up to 60 lines", oneSpeaker(30, u"А"_s) + oneSpeaker(30, u"Б"_s) + oneSpeaker(1, u"А"_s),
         {{0, 60}, {60, 61}}},
        // Characters are what the user sees: a letter with a combining accent counts once.
        {"grapheme count", oneSpeaker(1, u"А"_s, QString(2000, u'е')) + QList<Line>{{u"Б"_s, u"е\u0301"_s.repeated(2000)}},
         {{0, 2}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LLMCorrectionService::planBatches(c.lines), c.expected) << c.name;
}

TEST(CorrectionReply, ReadingTable)
{
    const QList<Line> raw{{u"А"_s, u"привет как"_s}, {u"А"_s, u"дела"_s}, {u"Б"_s, u"норм"_s},
                          {u"Б"_s, u"а у тебя"_s}, {u"А"_s, u"тоже"_s}};
    struct Case {
        const char *name;
        QString reply;
        QStringList expected;
    };
    const QList<Case> cases{
        {"wrapped in prose and a fence",
         u"Вот:\n```json\n{\"lines\":[{\"i\":0,\"text\":\" Привет, как \"}]}\n```"_s,
         {u"Привет, как"_s, u"дела"_s, u"норм"_s, u"а у тебя"_s, u"тоже"_s}},
        {"a later entry wins", u"{\"lines\":[{\"i\":2,\"text\":\"раз\"},{\"i\":2,\"text\":\"два\"},{\"i\":9,\"text\":\"x\"}]}"_s,
         {u"привет как"_s, u"дела"_s, u"два"_s, u"а у тебя"_s, u"тоже"_s}},
        // Words moved to the neighbouring line of the same speaker: the emptied line is taken.
        {"moved to the same speaker", u"{\"lines\":[{\"i\":0,\"text\":\"Привет, как дела?\"},{\"i\":1,\"text\":\"\"}]}"_s,
         {u"Привет, как дела?"_s, QString(), u"норм"_s, u"а у тебя"_s, u"тоже"_s}},
        // An emptied line whose neighbours did not grow keeps its raw text.
        {"blanked without a move", u"{\"lines\":[{\"i\":3,\"text\":\"\"},{\"i\":4,\"text\":\"  \"}]}"_s,
         {u"привет как"_s, u"дела"_s, u"норм"_s, u"а у тебя"_s, u"тоже"_s}},
        // A line that grew belongs to another speaker: no move between speakers.
        {"other speaker grew", u"{\"lines\":[{\"i\":1,\"text\":\"\"},{\"i\":2,\"text\":\"норм, дела отлично\"}]}"_s,
         {u"привет как"_s, u"дела"_s, u"норм, дела отлично"_s, u"а у тебя"_s, u"тоже"_s}},
        {"a line left out keeps its text", u"{\"lines\":[{\"i\":4,\"text\":\"Тоже.\"}],\"note\":1}"_s,
         {u"привет как"_s, u"дела"_s, u"норм"_s, u"а у тебя"_s, u"Тоже."_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LLMCorrectionService::parseCorrection(c.reply, raw), c.expected) << c.name;

    for (const QString &bad : {u"не JSON"_s, u"{\"lines\":{}}"_s, u"{\"lines\":[{\"i\":\"0\",\"text\":\"x\"}]}"_s,
                               u"{\"lines\":[{\"i\":0.5,\"text\":\"x\"}]}"_s, u"{\"other\":[]}"_s})
        EXPECT_THROW(LLMCorrectionService::parseCorrection(bad, raw), LLMError) << bad.toStdString();
}

TEST(CorrectionReply, PromptAndLabel)
{
    EXPECT_EQ(LLMCorrectionService::batchLabel(1, 3, 1, 60), u"батч 1/3 [реплики 1–60]"_s);
    EXPECT_TRUE(DefaultPrompts::correction(false).endsWith(u"без каких-либо пояснений вне JSON."_s));
    EXPECT_FALSE(DefaultPrompts::correction(false).contains(u"слова-паразиты"_s));
    EXPECT_TRUE(DefaultPrompts::correction(true).contains(u"\n\nТакже убирай слова-паразиты"_s));
}

// Answers a correction request the way a model would: every line comes back with "!" appended.
QByteArray correctedReply(const ChatCompletionServer::Request &request)
{
    const QString user = request.messageContent(1);
    const QJsonArray input = QJsonDocument::fromJson(user.mid(user.indexOf(u'\n') + 1).toUtf8()).array();
    QJsonArray lines;
    for (const QJsonValue &line : input)
        lines.append(QJsonObject{{u"i"_s, line[u"i"_s]}, {u"text"_s, QString(line[u"text"_s].toString() + u'!')}});
    return ChatCompletionServer::completion(
        QString::fromUtf8(QJsonDocument(QJsonObject{{u"lines"_s, lines}}).toJson(QJsonDocument::Compact)));
}

int firstLineNumber(const ChatCompletionServer::Request &request)
{
    const QString user = request.messageContent(1);
    const QJsonArray input = QJsonDocument::fromJson(user.mid(user.indexOf(u'\n') + 1).toUtf8()).array();
    return input.first()[u"text"_s].toString().mid(7).toInt();   // "репликаN"
}

// 200 lines in four batches: the server holds every answer until all four requests are open at
// once, so a client that sent them one after another would never finish. The second batch always
// fails, the third fails once (both its requests), the fourth is refused in JSON mode.
TEST(CorrectionRun, BatchesRunInParallelWithRetriesAndKeepRawTextOnFailure)
{
    ChatCompletionServer server;
    QList<ChatCompletionServer::ExchangePointer> held;
    QHash<int, int> attempts;
    auto answer = [&attempts](const ChatCompletionServer::ExchangePointer &exchange) {
        const int first = firstLineNumber(exchange->request);
        const int attempt = ++attempts[first];
        const bool jsonMode = exchange->request.json().contains(u"response_format"_s);
        if (first == 60)
            exchange->respond(500, R"({"error":{"message":"упал"}})");
        else if (first == 120 && attempt <= 2)
            exchange->respond(503, {});
        else if (first == 180 && jsonMode)
            exchange->respond(400, R"({"error":{"message":"json_object unsupported"}})");
        else
            exchange->respond(200, correctedReply(exchange->request));
    };
    bool released = false;
    server.setHandler([&](ChatCompletionServer::ExchangePointer exchange) {
        if (released)
            return answer(exchange);
        held.append(exchange);
        if (held.size() == 4) {
            released = true;
            for (const auto &waiting : std::as_const(held))
                answer(waiting);
        }
    });

    LLMCorrectionService::Timeouts timeouts;
    timeouts.retryDelayUnit = std::chrono::milliseconds(10);
    const LLMCorrectionService client(timeouts);
    QList<double> progress;
    const QList<Line> lines = alternating(200, 3);
    const auto result = runSync(client.correct(lines, LLMCorrectionService::Config{server.url(), u"k"_s, u"m"_s},
                                               [&](double fraction) { progress.append(fraction); }));

    ASSERT_EQ(result.texts.size(), 200);
    for (int i = 0; i < 200; ++i) {
        const bool failedBatch = i >= 60 && i < 120;
        EXPECT_EQ(result.texts[i], failedBatch ? lines[i].text : lines[i].text + u'!') << i;
    }
    EXPECT_EQ(progress.size(), 4);
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_GE(server.mostOpenAtOnce(), 4);
    EXPECT_EQ(attempts.value(60), 6) << "three attempts, each with its JSON-mode fallback";

    ASSERT_EQ(result.log.size(), 7) << result.log.join(u'\n').toStdString();
    EXPECT_EQ(result.log[0], u"разбито на батчи: 4 (до 8 параллельно)"_s);
    EXPECT_TRUE(result.log[1].startsWith(u"батч 1/4 [реплики 1–60]: 60 реплик, "_s)) << result.log[1].toStdString();
    EXPECT_TRUE(result.log[1].contains(u" симв → "_s));
    EXPECT_TRUE(result.log[1].endsWith(u" с"_s));
    EXPECT_EQ(result.log[2], u"❌ батч 2/4 [реплики 61–120]: Сервер вернул ошибку 500: упал — 3 попытки неуспешны, "
                              u"оставлен сырой текст"_s);
    EXPECT_EQ(result.log[3], u"↻ батч 3/4 [реплики 121–180]: успех с попытки 2"_s);
    EXPECT_TRUE(result.log[4].startsWith(u"батч 3/4 [реплики 121–180]: 60 реплик"_s));
    EXPECT_TRUE(result.log[5].startsWith(u"батч 4/4 [реплики 181–200]: 20 реплик"_s));
    EXPECT_EQ(result.log[6], u"  ↻ батч 4/4 [реплики 181–200]: json_object не поддержан, повтор без него"_s);

    // The request of a batch: the prompt without fillers, the lines as a compact JSON array.
    const auto &request = server.requests().first();
    EXPECT_EQ(request.messageContent(0), DefaultPrompts::correction(false));
    EXPECT_TRUE(request.messageContent(1).startsWith(u"Исправь эти реплики (JSON-массив):\n[{\"i\":0,\"speaker\":\"Спикер "_s));
}

TEST(CorrectionRun, NoLinesNoRequest)
{
    ChatCompletionServer server;
    const auto result = runSync(LLMCorrectionService().correct({}, LLMCorrectionService::Config{server.url(), {}, u"m"_s}));
    EXPECT_TRUE(result.texts.isEmpty());
    EXPECT_TRUE(result.log.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(CorrectionRun, CancellationDuringARetryWaitEndsTheRun)
{
    ChatCompletionServer server;
    CancellationSource source;
    server.setHandler([&](ChatCompletionServer::ExchangePointer exchange) {
        exchange->respond(500, {});
        QTimer::singleShot(0, [&source] { source.cancel(); });
    });
    LLMCorrectionService::Timeouts timeouts;
    timeouts.retryDelayUnit = std::chrono::minutes(1);
    EXPECT_THROW(runSync(LLMCorrectionService(timeouts).correct(alternating(5, 2), LLMCorrectionService::Config{server.url(), {}, u"m"_s},
                                                                {}, source.token())),
                 CancellationError);
    EXPECT_EQ(server.requests().size(), 1);
}

// Through a command-line tool only two batches run at a time.
TEST(CorrectionRun, CommandLineToolRunsTwoBatchesAtATime)
{
    FakeChatTool tool;
    EnvironmentVariable mode("FAKE_CHAT_MODE", u"correction"_s);
    LLMCorrectionService::Config config{QUrl(u"cli://local"_s), std::nullopt, QString(),
                                        LLMCorrectionService::Backend::cli(CLISpec{tool.path(), CLIKind::claudeCode, {}, {}})};
    const QList<Line> lines = alternating(300, 2);
    const auto result = runSync(LLMCorrectionService().correct(lines, config));
    EXPECT_EQ(result.log.first(), u"разбито на батчи: 5 (до 2 параллельно)"_s);
    EXPECT_EQ(result.texts.size(), 300);
    EXPECT_EQ(result.texts[7], lines[7].text);

    QFile events(tool.logFolder() + u"/events"_s);
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    int running = 0;
    int most = 0;
    int started = 0;
    for (const QByteArray &event : events.readAll().split('\n')) {
        if (event == "start") {
            ++started;
            most = std::max(most, ++running);
        } else if (event == "end") {
            --running;
        }
    }
    EXPECT_EQ(started, 5);
    EXPECT_LE(most, 2);
}

} // namespace
