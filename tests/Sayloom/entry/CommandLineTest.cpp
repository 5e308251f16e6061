// The command line through the real executable: exit statuses, standard output and error.

#include "ProgramProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using sayloom::testing::ProgramProcess;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;

namespace {

QString unknownArgumentsMessage(const QString &names)
{
    return u"Sayloom: неизвестные аргументы: "_s + names
           + u"\nПриложение НЕ запущено намеренно: запуск с непонятой командной строкой — это вторая копия "
             u"на той же базе (см. SingleInstanceGuard).\nЕсли это конфиг MCP-клиента, флаг называется --mcp-server.\n"_s;
}

struct RefusedCase {
    const char *name;
    QStringList arguments;
    QString listed;
};

void PrintTo(const RefusedCase &c, std::ostream *out)
{
    *out << c.name;
}

class UnknownArguments : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(UnknownArguments, AreRefusedWithStatusTwoBeforeAnythingStarts)
{
    Sandbox sandbox;
    const auto result = runProgram(sandbox, GetParam().arguments);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.standardOutput, QString());
    EXPECT_EQ(result.standardError, unknownArgumentsMessage(GetParam().listed));
    // Nothing of the graphical launch happened: no lock, no desktop entry.
    EXPECT_FALSE(QFileInfo::exists(sandbox.instanceFolder()));
    EXPECT_FALSE(QFileInfo::exists(sandbox.dataHome() + u"/applications"_s));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnknownArguments,
    ::testing::Values(
        RefusedCase{"MisspeltMcpFlag", {u"--mcp-servr"_s}, u"--mcp-servr"_s},
        RefusedCase{"SortedOnceEach", {u"--zeta"_s, u"--alpha"_s, u"--zeta"_s}, u"--alpha, --zeta"_s},
        RefusedCase{"JudgedBeforeEquals", {u"--verbose=3"_s, u"--bogus=1"_s, u"--bogus"_s}, u"--bogus"_s},
        RefusedCase{"ValuesAndOverridesIgnored",
                    {u"-sayloom.storage.dataDirectory"_s, u"/tmp"_s, u"word"_s, u"--"_s, u"--nope"_s}, u"--nope"_s},
        RefusedCase{"HelpWithValueIsNotHelp", {u"--help=all"_s}, u"--help"_s},
        RefusedCase{"CommandsNeedExactNames", {u"--Transcribe"_s, u"a.wav"_s}, u"--Transcribe"_s}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST(CommandLine, VersionPrintsOnStandardOutput)
{
    Sandbox sandbox;
    const auto result = runProgram(sandbox, {u"--version"_s});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(QRegularExpression(u"^Sayloom \\d+\\.\\d+\\.\\d+\\n$"_s).match(result.standardOutput).hasMatch())
        << result.standardOutput.toStdString();
    EXPECT_EQ(result.standardError, QString());
}

TEST(CommandLine, HelpListsTheCommandsOfTheChain)
{
    Sandbox sandbox;
    const auto result = runProgram(sandbox, {u"--help"_s});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.standardOutput.contains(u"\n  --help\n"_s)) << result.standardOutput.toStdString();
    EXPECT_TRUE(result.standardOutput.contains(u"\n  --version\n"_s)) << result.standardOutput.toStdString();
    EXPECT_TRUE(result.standardOutput.contains(u"sayloom://meeting/"_s));
    EXPECT_EQ(result.standardError, QString());
}

TEST(CommandLine, AMatchingCommandWinsOverUnknownArguments)
{
    // The chain runs before the unknown-argument guard of the graphical path.
    Sandbox sandbox;
    const auto result = runProgram(sandbox, {u"--bogus"_s, u"--version"_s});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.standardOutput.startsWith(u"Sayloom "_s));
    EXPECT_EQ(result.standardError, QString());
}

// Runs that no command claims and the guard lets through become the graphical application; the
// launch markers are logged only when no argument begins with "--".
struct LaunchCase {
    const char *name;
    QStringList arguments;
    bool traced;
};

void PrintTo(const LaunchCase &c, std::ostream *out)
{
    *out << c.name;
}

class GraphicalLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(GraphicalLaunch, StartsTheApplication)
{
    Sandbox sandbox;
    QStringList arguments = GetParam().arguments;
    arguments.replaceInStrings(u"<data>"_s, sandbox.path(u"data"_s));
    ProgramProcess program(sandbox, arguments);
    ASSERT_TRUE(sayloom::testing::waitUntil([&] {
        return QFileInfo::exists(sandbox.instanceFolder() + u"/instance.socket"_s) || !program.isRunning();
    }));
    ASSERT_TRUE(program.isRunning()) << program.standardError().toStdString();
    ASSERT_TRUE(program.waitForError(u"[DesktopEntry]"_s)) << program.standardError().toStdString();
    const QString error = program.standardError();
    const QRegularExpression mainMarker(u"\\[perf\\] perf launch\\.main \\d+\\.\\d ms since-process-start\\n"_s);
    EXPECT_EQ(mainMarker.match(error).hasMatch(), GetParam().traced) << error.toStdString();
    if (GetParam().traced) {
        EXPECT_TRUE(program.waitForError(u"perf launch.preStore "_s)) << error.toStdString();
        // The one application state is made, with its launch recovery, before the shell.
        EXPECT_TRUE(program.waitForError(u"perf launch.recoverInterrupted "_s)) << program.standardError().toStdString();
        EXPECT_TRUE(program.waitForError(u"perf launch.appDelegateInit "_s)) << program.standardError().toStdString();
    }
    else
        EXPECT_FALSE(program.standardError().contains(u"[perf]"_s)) << error.toStdString();
    EXPECT_EQ(program.standardOutput(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, GraphicalLaunch,
    ::testing::Values(
        LaunchCase{"NoArguments", {}, true},
        LaunchCase{"OnlyADataFolderOverride", {u"-sayloom.storage.dataDirectory"_s, u"<data>"_s}, true},
        LaunchCase{"ForceAlone", {u"--force"_s}, false},
        LaunchCase{"CommandWithoutItsValue", {u"--transcribe"_s}, false},
        LaunchCase{"KnownFlagWithEquals", {u"--verbose=3"_s}, false},
        LaunchCase{"LoneDoubleHyphen", {u"--"_s}, false}),
    [](const ::testing::TestParamInfo<LaunchCase> &info) { return std::string(info.param.name); });

TEST(GraphicalLaunch, InstallsTheDesktopEntryForMeetingLinks)
{
    Sandbox sandbox;
    ProgramProcess program(sandbox, {});
    ASSERT_TRUE(program.waitForError(u"[DesktopEntry]"_s)) << program.standardError().toStdString();
    QFile entry(sandbox.dataHome() + u"/applications/com.sayloom.app.desktop"_s);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(u"\nMimeType=x-scheme-handler/sayloom;\n"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"\nExec=\""_s + sayloom::testing::programPath() + u"\" %u\n"_s)) << text.toStdString();
}

TEST(GraphicalLaunch, OwnerPermissionsAreNeverMasked)
{
    // An inherited mask that takes the owner's own bits away would leave the program unable to use
    // the folders it creates; only the group and other bits of the mask are kept.
    Sandbox sandbox;
    ProgramProcess program(sandbox, {}, mode_t(0377));
    ASSERT_TRUE(program.waitForError(u"[DesktopEntry]"_s)) << program.standardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(sandbox.instanceFolder() + u"/instance.socket"_s));
    const QFileInfo entry(sandbox.dataHome() + u"/applications/com.sayloom.app.desktop"_s);
    EXPECT_EQ(entry.permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace
