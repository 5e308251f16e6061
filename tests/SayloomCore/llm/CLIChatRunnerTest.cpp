// The command-line chat runner with stand-in tools (see FakeChatTool.h): what reaches the tool and
// how its output, exit and signals are read.

#include "FakeChatTool.h"
#include "TestSupport.h"

#include "llm/CLIChatRunner.h"
#include "llm/LLMCorrectionService.h"

#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using LLMError = LLMCorrectionService::LLMError;

namespace {

LLMCorrectionService::Message message(const QString &role, const QString &content)
{
    return {{u"role"_s, role}, {u"content"_s, content}};
}

const LLMCorrectionService::Messages conversation{message(u"system"_s, u"СИСТЕМНЫЙ ТЕКСТ"_s),
                                                  message(u"user"_s, u"  ВОПРОС ПОЛЬЗОВАТЕЛЯ \n"_s)};

class CLIChatRunnerTest : public ::testing::Test {
protected:
    FakeChatTool tool;

    CLISpec spec(CLIKind kind = CLIKind::claudeCode, const QString &model = {})
    {
        return CLISpec{tool.path(kind == CLIKind::codex ? u"codex"_s : u"claude"_s), kind, model, {}};
    }
    QString chat(const char *mode, CLIKind kind = CLIKind::claudeCode, double limit = 30)
    {
        EnvironmentVariable chosen("FAKE_CHAT_MODE", QString::fromLatin1(mode));
        return runSync(CLIChatRunner::chat(conversation, spec(kind), limit));
    }
    QString failure(const char *mode, CLIKind kind = CLIKind::claudeCode, double limit = 30)
    {
        try {
            chat(mode, kind, limit);
        } catch (const LLMError &error) {
            EXPECT_EQ(error.kind(), LLMError::Case::cli) << mode;
            return error.message();
        }
        ADD_FAILURE() << mode << ": no failure";
        return {};
    }
};

TEST(CLIChatRunnerPure, FlatteningConversations)
{
    using CLIChatRunner::flattenConversation;
    const auto single = flattenConversation({message(u"user"_s, u"  один вопрос \n"_s)});
    EXPECT_EQ(single.systemText, QString());
    EXPECT_EQ(single.promptText, u"один вопрос"_s);

    LLMCorrectionService::Message roleless{{u"content"_s, u"без роли"_s}};
    const auto dialogue = flattenConversation({message(u"system"_s, u"с1"_s), message(u"user"_s, u"вопрос"_s),
                                               message(u"assistant"_s, u"ответ"_s), message(u"user"_s, u"   "_s),
                                               message(u"system"_s, u"с2"_s), roleless});
    EXPECT_EQ(dialogue.systemText, u"с1\n\nс2"_s);
    EXPECT_EQ(dialogue.promptText, u"Пользователь:\nвопрос\n\nАссистент:\nответ\n\nПользователь:\nбез роли"_s);

    // Both kinds get the whole conversation on standard input.
    EXPECT_EQ(CLIChatRunner::standardInput(dialogue), (u"с1\n\nс2\n\n"_s + dialogue.promptText).toUtf8());
    EXPECT_EQ(CLIChatRunner::standardInput(single), u"один вопрос"_s.toUtf8());
}

TEST(CLIChatRunnerPure, ArgumentListsTurnOffTheToolsOwnTools)
{
    const QStringList extra{u"--foo"_s, u"bar baz"_s};
    EXPECT_EQ(CLIChatRunner::arguments(CLISpec{u"/x/claude"_s, CLIKind::claudeCode, u"sonnet"_s, extra}),
              (QStringList{u"-p"_s, u"--output-format"_s, u"json"_s, u"--tools"_s, QString(), u"--strict-mcp-config"_s,
                           u"--model"_s, u"sonnet"_s, u"--foo"_s, u"bar baz"_s}));
    EXPECT_EQ(CLIChatRunner::arguments(CLISpec{u"/x/claude"_s, CLIKind::claudeCode, QString(), {}}),
              (QStringList{u"-p"_s, u"--output-format"_s, u"json"_s, u"--tools"_s, QString(), u"--strict-mcp-config"_s}));
    EXPECT_EQ(CLIChatRunner::arguments(CLISpec{u"/x/codex"_s, CLIKind::codex, u"m"_s, {}}),
              (QStringList{u"exec"_s, u"--json"_s, u"--skip-git-repo-check"_s, u"--ignore-rules"_s, u"--sandbox"_s,
                           u"read-only"_s, u"--disable"_s, u"plugins"_s, u"--disable"_s, u"shell_tool"_s, u"--model"_s,
                           u"m"_s}));
    EXPECT_EQ(CLIChatRunner::streamArguments(CLISpec{u"/x/claude"_s, CLIKind::claudeCode, QString(), extra}),
              (QStringList{u"-p"_s, u"--output-format"_s, u"stream-json"_s, u"--verbose"_s,
                           u"--include-partial-messages"_s, u"--tools"_s, QString(), u"--strict-mcp-config"_s,
                           u"--foo"_s, u"bar baz"_s}));
}

TEST(CLIChatRunnerPure, SearchPathKeepsInheritedEntriesFirst)
{
    EnvironmentVariable path("PATH", u"/opt/tools:/usr/bin::/usr/local/bin"_s);
    const QString home = QDir::homePath();
    EXPECT_EQ(CLIChatRunner::environment().value(u"PATH"_s),
              u"/opt/tools:/usr/bin:/usr/local/bin:"_s + home + u"/.local/bin:"_s + home + u"/.npm-global/bin:"_s + home
                  + u"/.bun/bin:/bin"_s);
}

TEST(CLIChatRunnerPure, FinalTextOfOneShotOutput)
{
    using CLIChatRunner::finalText;
    struct Case {
        const char *output;
        CLIKind kind;
        const char *text;
        bool fromResult;
    };
    const Case cases[] = {
        {R"({"type":"result","result":"  да \n"})", CLIKind::claudeCode, "да", true},
        {R"({"type":"result"})", CLIKind::claudeCode, R"({"type":"result"})", false},
        {"не json\n", CLIKind::claudeCode, "не json", false},
        {R"([{"type":"a"},{"type":"result","result":"x"}])", CLIKind::claudeCode, R"([{"type":"a"},{"type":"result","result":"x"}])", false},
        {R"([{"type":"a","session_id":"s"},{"type":"result","result":"1"},{"type":"result","result":"2"}])",
         CLIKind::claudeCode, "2", true},
        {R"([{"type":"a","session_id":"s"},{}])", CLIKind::claudeCode, R"([{"type":"a","session_id":"s"},{}])", false},
        {"{\"type\":\"x\",\"item\":{\"type\":\"agent_message\",\"text\":\"т\"}}\n{\"type\":\"agent_message\",\"message\":\"м\"}\n",
         CLIKind::codex, "м", true},
        {"{\"type\":\"turn\",\"item\":{\"type\":\"agent_reasoning\",\"text\":\"шаг\"}}", CLIKind::codex, "шаг", true},
        {"{\"type\":\"turn\",\"msg\":{\"type\":\"task\",\"text\":\"нет\"}}\nбез ответа", CLIKind::codex,
         "{\"type\":\"turn\",\"msg\":{\"type\":\"task\",\"text\":\"нет\"}}\nбез ответа", false},
    };
    for (const Case &c : cases) {
        const auto answer = finalText(QString::fromUtf8(c.output), c.kind);
        EXPECT_EQ(answer.text, QString::fromUtf8(c.text)) << c.output;
        EXPECT_EQ(answer.fromResultObject, c.fromResult) << c.output;
    }
    struct Failure {
        const char *output;
        const char *message;
    };
    const Failure failures[] = {
        {R"({"is_error":true,"error":"нет доступа"})", "Ошибка CLI: нет доступа"},
        {R"({"is_error":true})", "Ошибка CLI: CLI вернул ошибку"},
        {R"([{"type":"a","session_id":"s"}])", "Ошибка CLI: CLI не вернул итоговый ответ"},
        {R"([{"type":"a","session_id":"s"},{"type":"result"}])", "Ошибка CLI: CLI не вернул текст ответа"},
    };
    for (const Failure &f : failures) {
        try {
            finalText(QString::fromUtf8(f.output), CLIKind::claudeCode);
            ADD_FAILURE() << f.output;
        } catch (const LLMError &error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(f.message));
        }
    }
}

TEST(CLIChatRunnerPure, StreamLinesTable)
{
    using Kind = CLIChatRunner::StreamJSONEvent::Kind;
    struct Case {
        const char *line;
        Kind kind;
        const char *text;
    };
    const Case cases[] = {
        {R"(  {"type":"stream_event","event":{"type":"Content_Block_Delta","delta":{"text":"при"}}})", Kind::delta, "при"},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"text":""}}})", Kind::ignore, ""},
        {R"({"type":"stream_event","event":{"type":"message_start"}})", Kind::ignore, ""},
        {R"({"type":"result","result":" конец "})", Kind::final, " конец "},
        {R"({"type":"result","is_error":true,"error":"сбой"})", Kind::error, "сбой"},
        {R"({"type":"result","is_error":true})", Kind::error, "CLI вернул ошибку"},
        {R"({"type":"assistant"})", Kind::ignore, ""},
        {"plain", Kind::ignore, ""},
        {"{broken", Kind::ignore, ""},
    };
    for (const Case &c : cases) {
        const auto event = CLIChatRunner::parseStreamLine(QString::fromUtf8(c.line));
        EXPECT_EQ(event.kind, c.kind) << c.line;
        EXPECT_EQ(event.text, QString::fromUtf8(c.text)) << c.line;
    }
}

// The conversation goes on standard input only; the tool runs in an empty private folder that is
// gone afterwards.
TEST_F(CLIChatRunnerTest, ConversationGoesOnStandardInputInAnEmptyPrivateFolder)
{
    for (CLIKind kind : {CLIKind::claudeCode, CLIKind::codex}) {
        EXPECT_EQ(chat(kind == CLIKind::codex ? "codex" : "result", kind), kind == CLIKind::codex ? u"второе"_s : u"привет"_s);
        const auto run = tool.runs().last();
        EXPECT_EQ(run.input, u"СИСТЕМНЫЙ ТЕКСТ\n\nВОПРОС ПОЛЬЗОВАТЕЛЯ"_s.toUtf8());
        for (const QString &argument : run.arguments) {
            EXPECT_FALSE(argument.contains(u"СИСТЕМНЫЙ"_s)) << argument.toStdString();
            EXPECT_FALSE(argument.contains(u"ВОПРОС"_s)) << argument.toStdString();
        }
        EXPECT_EQ(run.arguments, CLIChatRunner::arguments(spec(kind)));
        EXPECT_EQ(run.listing, QString()) << "the working folder was not empty";
        EXPECT_EQ(run.folderMode, u"700"_s);
        EXPECT_TRUE(run.workingFolder.contains(u"sayloom-cli-"_s)) << run.workingFolder.toStdString();
        EXPECT_FALSE(QFileInfo::exists(run.workingFolder)) << "the working folder is left behind";
        EXPECT_TRUE(run.searchPath.endsWith(u"/.bun/bin:/bin"_s) || run.searchPath.contains(u"/.bun/bin"_s));
    }
}

TEST_F(CLIChatRunnerTest, ResultsAndExitStatuses)
{
    EXPECT_EQ(chat("session"), u"второй"_s);
    EXPECT_EQ(chat("plain0"), u"просто текст"_s);
    // A result object is an answer even with a non-zero status.
    EXPECT_EQ(chat("result-exit1"), u"ответ"_s);
    // A login notice with a failing status is a failure, never an answer.
    EXPECT_EQ(failure("plain1"), u"Ошибка CLI: Please run /login"_s);
    EXPECT_EQ(failure("stderr1"), u"Ошибка CLI: что-то сломалось"_s);
    EXPECT_EQ(failure("silent2"), u"Ошибка CLI: CLI завершился с кодом 2"_s);
    EXPECT_EQ(failure("is-error"), u"Ошибка CLI: Bearer *** отказано"_s);
    EXPECT_EQ(failure("session-none"), u"Ошибка CLI: CLI не вернул итоговый ответ"_s);
}

TEST_F(CLIChatRunnerTest, TimeLimitSignalsAndOverlongOutput)
{
    EXPECT_EQ(failure("sleep", CLIKind::claudeCode, 0.5), u"Ошибка CLI: CLI прерван (таймаут или сбой)"_s);
    EXPECT_FALSE(QFileInfo::exists(tool.runs().last().workingFolder));
    EXPECT_EQ(failure("signal"), u"Ошибка CLI: CLI прерван (таймаут или сбой)"_s);
    // Ten megabytes on standard error are drained while the tool runs.
    EXPECT_EQ(chat("big-stderr"), u"выжил"_s);
    EXPECT_EQ(failure("huge-stdout"), u"Ошибка CLI: CLI вывел больше 16 МиБ — запуск прерван."_s);
}

TEST_F(CLIChatRunnerTest, MissingProgramCannotStart)
{
    const LLMError error = [&] {
        try {
            runSync(CLIChatRunner::chat(conversation, CLISpec{tool.binFolder() + u"/nothing"_s, CLIKind::claudeCode, {}, {}}, 5));
        } catch (const LLMError &e) {
            return e;
        }
        throw std::logic_error("started");
    }();
    EXPECT_TRUE(error.message().startsWith(u"Ошибка CLI: Не удалось запустить CLI ("_s + tool.binFolder() + u"/nothing): "_s))
        << error.message().toStdString();
}

// A cancelled run reports the cancellation, not an interrupted tool.
TEST_F(CLIChatRunnerTest, CancellationEndsTheRunAsCancellation)
{
    EnvironmentVariable chosen("FAKE_CHAT_MODE", u"sleep"_s);
    CancellationSource source;
    // Cancelled once the tool has started.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (QFileInfo::exists(tool.logFolder() + u"/events"_s))
            source.cancel();
    });
    watch.start(10);
    EXPECT_THROW(runSync(CLIChatRunner::chat(conversation, spec(), 60, source.token())), CancellationError);
    EXPECT_FALSE(QFileInfo::exists(tool.runs().last().workingFolder));

    CancellationSource already;
    already.cancel();
    const qsizetype before = tool.runs().size();
    EXPECT_THROW(runSync(CLIChatRunner::chat(conversation, spec(), 60, already.token())), CancellationError);
    EXPECT_EQ(tool.runs().size(), before) << "a cancelled call starts nothing";
}

TEST_F(CLIChatRunnerTest, StreamedRuns)
{
    QStringList partials;
    CLIChatRunner::PartialText onPartial = [&](QString text) -> QCoro::Task<> {
        partials.append(text);
        co_return;
    };
    {
        EnvironmentVariable chosen("FAKE_CHAT_MODE", u"stream"_s);
        EXPECT_EQ(runSync(CLIChatRunner::chatStreaming(conversation, spec(), onPartial, 30)), u"Привет!"_s);
        EXPECT_EQ(partials, (QStringList{u"при"_s, u"привет"_s}));
        EXPECT_EQ(tool.runs().last().arguments, CLIChatRunner::streamArguments(spec()));
        EXPECT_EQ(tool.runs().last().input, u"СИСТЕМНЫЙ ТЕКСТ\n\nВОПРОС ПОЛЬЗОВАТЕЛЯ"_s.toUtf8());
    }
    for (const auto &[mode, expected] : {std::pair{"stream-error", u"Ошибка CLI: квота исчерпана"_s},
                                         std::pair{"stream-silent", u"Ошибка CLI: не json"_s},
                                         std::pair{"silent2", u"Ошибка CLI: CLI завершился с кодом 2"_s}}) {
        EnvironmentVariable chosen("FAKE_CHAT_MODE", QString::fromLatin1(mode));
        try {
            runSync(CLIChatRunner::chatStreaming(conversation, spec(), onPartial, 30));
            ADD_FAILURE() << mode;
        } catch (const LLMError &error) {
            EXPECT_EQ(error.message(), expected) << mode;
        }
    }
}

// Cancelled while the tool is still writing: the call ends as cancelled and the tool is stopped.
TEST_F(CLIChatRunnerTest, CancellationWhileStreaming)
{
    EnvironmentVariable chosen("FAKE_CHAT_MODE", u"stream-slow"_s);
    CancellationSource source;
    CLIChatRunner::PartialText onPartial = [&](QString) -> QCoro::Task<> {
        source.cancel();
        co_return;
    };
    EXPECT_THROW(runSync(CLIChatRunner::chatStreaming(conversation, spec(), onPartial, 60, source.token())),
                 CancellationError);
    EXPECT_FALSE(QFileInfo::exists(tool.runs().last().workingFolder));
}

TEST_F(CLIChatRunnerTest, ClientRoutesCommandLineCalls)
{
    LLMCorrectionService::Timeouts timeouts;
    timeouts.cliTestSeconds = 30;
    const LLMCorrectionService client(timeouts);
    LLMCorrectionService::Config config{QUrl(u"cli://local"_s), std::nullopt, QString(),
                                        LLMCorrectionService::Backend::cli(spec())};
    {
        EnvironmentVariable chosen("FAKE_CHAT_MODE", u"result"_s);
        EXPECT_EQ(runSync(client.chat(conversation, config, true)), u"привет"_s);
        EXPECT_EQ(runSync(client.testConnection(config)), u"CLI отвечает (Claude Code (claude))"_s);
        EXPECT_EQ(tool.runs().last().input, u"Ответь одним словом: ok"_s.toUtf8());
    }
    {
        EnvironmentVariable chosen("FAKE_CHAT_MODE", u"other"_s);
        EnvironmentVariable reply("FAKE_CHAT_REPLY", u"  \n "_s);
        try {
            runSync(client.testConnection(config));
            ADD_FAILURE();
        } catch (const LLMError &error) {
            EXPECT_EQ(error.message(), u"Ошибка CLI: CLI вернул пустой ответ"_s);
        }
    }
    {
        // A failure of the first JSON-mode call of a command-line tool is not repeated.
        EnvironmentVariable chosen("FAKE_CHAT_MODE", u"stderr1"_s);
        const qsizetype before = tool.runs().size();
        EXPECT_THROW(runSync(client.chatJSON(conversation, config)), LLMError);
        EXPECT_EQ(tool.runs().size(), before + 1);
    }
    {
        EnvironmentVariable chosen("FAKE_CHAT_MODE", u"codex"_s);
        config.backend = LLMCorrectionService::Backend::cli(spec(CLIKind::codex));
        EXPECT_EQ(runSync(client.testConnection(config)), u"CLI отвечает (Codex (codex))"_s);
        const qsizetype before = tool.runs().size();
        try {
            runSync(client.stream(conversation, config, {}));
            ADD_FAILURE();
        } catch (const LLMError &error) {
            EXPECT_EQ(error.message(), u"Ошибка CLI: CLI-движок не поддерживает потоковый ответ"_s);
        }
        EXPECT_EQ(tool.runs().size(), before) << "nothing is started for a codex stream";
    }
}

TEST(CLIChatRunnerLocate, FindsExecutablesThroughTheLoginShell)
{
    FakeChatTool tool;
    EnvironmentVariable shell("SHELL", u"/bin/sh"_s);
    {
        // The login shell sets its search path from the user's start-up files.
        QTemporaryDir home;
        QFile profile(home.filePath(u".profile"_s));
        profile.open(QIODevice::WriteOnly);
        profile.write("PATH=\"" + tool.binFolder().toUtf8() + ":$PATH\"\nexport PATH\n");
        profile.close();
        EnvironmentVariable homeFolder("HOME", home.path());
        EXPECT_EQ(CLIChatRunner::locate(u"claude"_s), tool.path());
        EXPECT_EQ(CLIChatRunner::locate(u"no-such-tool"_s), std::nullopt);
        EXPECT_EQ(CLIChatRunner::locate(u"claude; touch x"_s), std::nullopt);
        QFile::setPermissions(tool.path(u"codex"_s), QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_EQ(CLIChatRunner::locate(u"codex"_s), std::nullopt) << "not executable";
    }
    {
        // A shell that never answers is given up after its time limit.
        QTemporaryDir folder;
        const QString hanging = folder.filePath(u"hanging-shell"_s);
        QFile file(hanging);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\nexec sleep 60\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EnvironmentVariable slow("SHELL", hanging);
        EXPECT_EQ(CLIChatRunner::locate(u"claude"_s), std::nullopt);
    }
}

} // namespace
