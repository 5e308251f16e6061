// "--llm-cli-test" through the real program with stand-in chat tools (see FakeChatTool.h: the real
// Claude Code and Codex programs cannot run here).

#include "../../SayloomCore/llm/FakeChatTool.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString output;
    QString error;
};

ProgramRun runSayloom(const QStringList &arguments, const QString &mode, const QString &workingDirectory)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"FAKE_CHAT_MODE"_s, mode);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(SAYLOOM_BINARY_DIR "/Sayloom/sayloom"), arguments);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

class LanguageModelCommandLineTest : public ::testing::Test {
protected:
    FakeChatTool tool;
    QString toolRoot() const { return QFileInfo(tool.binFolder()).path(); }
};

TEST_F(LanguageModelCommandLineTest, PrintsTheAnswer)
{
    const ProgramRun run = runSayloom({u"--llm-cli-test"_s, u"claude"_s, tool.path(), u"скажи"_s, u"привет"_s}, u"result"_s,
                                      toolRoot());
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
    EXPECT_EQ(run.output, u"→ ответ CLI:\nпривет\n"_s);
    ASSERT_EQ(tool.runs().size(), 1);
    EXPECT_EQ(tool.runs()[0].input, u"скажи привет"_s.toUtf8());
}

TEST_F(LanguageModelCommandLineTest, ArgumentTable)
{
    struct Case {
        const char *name;
        QStringList arguments;   // after the option
        QStringList expectedArguments;
        QString expectedInput;
    };
    const QStringList claudeFixed{u"-p"_s, u"--output-format"_s, u"json"_s, u"--tools"_s, QString(), u"--strict-mcp-config"_s};
    const QStringList codexFixed{u"exec"_s,      u"--json"_s,    u"--skip-git-repo-check"_s, u"--ignore-rules"_s,
                                 u"--sandbox"_s, u"read-only"_s, u"--disable"_s,             u"plugins"_s,
                                 u"--disable"_s, u"shell_tool"_s};
    const QList<Case> cases{
        {"Codex with a capital, no words", {u"Codex"_s, tool.path(u"codex"_s)}, codexFixed, u"Ответь одним словом: ok"_s},
        {"unknown kind", {u"gpt"_s, tool.path()}, claudeFixed, u"Ответь одним словом: ok"_s},
        {"words mixed with options",
         {u"claude"_s, tool.path(), u"скажи"_s, u"--verbose"_s, u"привет"_s, u"--model"_s, u"m1"_s},
         claudeFixed + QStringList{u"--model"_s, u"m1"_s},
         u"скажи привет"_s},
        {"--model last", {u"claudecode"_s, tool.path(), u"вопрос"_s, u"--model"_s}, claudeFixed, u"вопрос"_s},
        // A relative path counts from the folder the command was started in.
        {"relative path", {u"claude"_s, u"bin/claude"_s}, claudeFixed, u"Ответь одним словом: ok"_s},
    };
    for (const Case &c : cases) {
        const qsizetype before = tool.runs().size();
        const ProgramRun run = runSayloom(QStringList{u"--llm-cli-test"_s} + c.arguments,
                                          c.arguments[0].toLower() == u"codex"_s ? u"codex"_s : u"result"_s, toolRoot());
        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.error.toStdString();
        ASSERT_EQ(tool.runs().size(), before + 1) << c.name;
        EXPECT_EQ(tool.runs().last().arguments, c.expectedArguments) << c.name;
        EXPECT_EQ(QString::fromUtf8(tool.runs().last().input), c.expectedInput) << c.name;
    }
}

TEST_F(LanguageModelCommandLineTest, FailuresEndWithStatusOne)
{
    const ProgramRun failed = runSayloom({u"--llm-cli-test"_s, u"claude"_s, tool.path()}, u"stderr1"_s, toolRoot());
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.output, QString());
    EXPECT_TRUE(failed.error.endsWith(u"Ошибка CLI: что-то сломалось\n"_s)) << failed.error.toStdString();

    const ProgramRun missing = runSayloom({u"--llm-cli-test"_s, u"codex"_s, u"/nonexistent/codex"_s}, u"result"_s, toolRoot());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.error.contains(u"Не удалось запустить CLI (/nonexistent/codex)"_s)) << missing.error.toStdString();
}

// With one value the command does not claim the run: the chain goes on to a later command (here
// the version), and the tool is never started.
TEST_F(LanguageModelCommandLineTest, OneValueDoesNotRunTheCommand)
{
    const ProgramRun run = runSayloom({u"--version"_s, u"--llm-cli-test"_s, u"claude"_s}, u"result"_s, toolRoot());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.startsWith(u"Sayloom "_s)) << run.output.toStdString();
    EXPECT_TRUE(tool.runs().isEmpty());
}

} // namespace
