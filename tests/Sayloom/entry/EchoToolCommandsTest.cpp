// "--echo-bench", "--echo-scan" and "--far-echo-scan" through the real program: their refusals,
// exit statuses, output files and caches, on generated recordings in the sandbox.

#include "EchoMeeting.h"
#include "ProgramProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using sayloom::testing::EchoMeetingSpec;
using sayloom::testing::EnvironmentVariable;
using sayloom::testing::RunResult;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;

namespace {

class EchoToolCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sandbox = new Sandbox;
        EchoMeetingSpec spec;
        spec.seconds = 40;
        spec.seed = 11;
        spec.returned = EchoMeetingSpec::Echo{-15, 0.42, 0, 40};
        script = new sayloom::testing::EchoMeetingScript(sayloom::testing::writeEchoMeeting(recording(u"returned"_s), spec));
        ASSERT_FALSE(script->micPath.isEmpty());
        sayloom::testing::writeExport(
            sandbox->path(u"far.json"_s),
            {sayloom::testing::farEchoExportEntry(*script, u"AAAA1111-R"_s, u"Вернулся голос"_s, u"returned"_s),
             sayloom::testing::farEchoExportEntry(*script, u"BBBB2222-G"_s, u"Нет папки"_s, u"gone"_s)});
        sayloom::testing::writeExport(sandbox->path(u"scan.json"_s),
                                      {sayloom::testing::echoScanExportEntry(*script, u"AAAA1111-R"_s, u"Встреча"_s)});
    }

    static void TearDownTestSuite()
    {
        delete sandbox;
        sandbox = nullptr;
        delete script;
        script = nullptr;
    }

    static QString recording(const QString &name) { return sandbox->dataFolder() + u"/Recordings/"_s + name; }

    static QStringList sortedLines(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }

    static Sandbox *sandbox;
    static sayloom::testing::EchoMeetingScript *script;
};

Sandbox *EchoToolCommands::sandbox = nullptr;
sayloom::testing::EchoMeetingScript *EchoToolCommands::script = nullptr;

} // namespace

TEST_F(EchoToolCommands, RefusalsBeforeAnyWork)
{
    struct Case {
        QStringList arguments;
        int status;
        QString error;   // the beginning of the standard error
    };
    const QList<Case> cases{
        {{u"--far-echo-scan"_s, u"export.json"_s}, 2,
         u"Нужны экспорт (tools/far_echo_export) и путь выхода .jsonl.\n"_s},
        {{u"--far-echo-scan"_s, sandbox->path(u"far.json"_s), sandbox->path(u"out.jsonl"_s), u"--far-echo-limit"_s,
          u"-1"_s},
         2, u"--far-echo-limit: "_s},
        {{u"--far-echo-scan"_s, sandbox->path(u"none.json"_s), sandbox->path(u"out.jsonl"_s)}, 1, u"far-echo-scan: "_s},
        {{u"--far-echo-scan"_s, sandbox->path(u"far.json"_s), u"/dev/full"_s}, 1, u"far-echo-scan: "_s},
        {{u"--echo-scan"_s}, 2, u"Нужен путь к экспорту (tools/echo_scan_export).\n"_s},
        {{u"--echo-scan"_s, sandbox->path(u"none.json"_s)}, 1, u"echo-scan: "_s},
        {{u"--echo-bench"_s}, 2, u"Нужна хотя бы одна папка встречи (с mic.m4a и system.m4a).\n"_s},
        {{u"--echo-bench"_s, u"--echo-levels"_s, u"-6"_s, recording(u"returned"_s)}, 2,
         u"Нужна хотя бы одна папка встречи"_s},
        {{u"--echo-bench"_s, recording(u"returned"_s), u"--echo-levels"_s, u"-6,-6.2"_s}, 2, u"Сценарии -6 дБ / 40 мс и -6.2 дБ / 40 мс"_s},
        {{u"--echo-bench"_s, recording(u"returned"_s), u"--echo-delays"_s, u"1e300"_s}, 2, u"Сценарий -6 дБ / 1e+300 мс"_s},
        {{u"--echo-bench"_s, recording(u"returned"_s), u"--echo-max-seconds"_s, u"1e300"_s}, 2, u"--echo-max-seconds: "_s},
    };
    for (const Case &c : cases) {
        const RunResult result = runProgram(*sandbox, c.arguments);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, c.status) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.standardError.startsWith(c.error))
            << c.arguments.join(u' ').toStdString() << ": " << result.standardError.toStdString();
    }
}

TEST_F(EchoToolCommands, FarEchoScanWritesLinesAndReusesItsCache)
{
    const QString output = sandbox->path(u"far.jsonl"_s);
    const QString cache = sandbox->path(u"far-cache"_s);
    const QStringList arguments{u"--far-echo-scan"_s, sandbox->path(u"far.json"_s), output, u"--far-echo-jobs"_s, u"2"_s,
                                u"--far-echo-cache"_s, cache};
    const RunResult first = runProgram(*sandbox, arguments);
    ASSERT_TRUE(first.finished);
    ASSERT_EQ(first.exitCode, 0) << first.standardError.toStdString();
    EXPECT_TRUE(first.standardError.contains(u"[1/2] "_s));
    EXPECT_TRUE(first.standardError.contains(u"[2/2] "_s));
    EXPECT_TRUE(first.standardError.contains(u"BBBB2222 эха нет, эхо-реплик 0 ⚠️ нет аудио\n"_s));
    const QStringList lines = sortedLines(output);
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject returned = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(returned.value(u"id"_s).toString(), u"AAAA1111-R"_s);
    EXPECT_NEAR(returned.value(u"lag"_s).toDouble(), 0.42, 0.04) << lines[0].toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(lines[1].toUtf8()).object().value(u"error"_s).toString(), u"нет аудио"_s);

    // The rerun decodes nothing: the tracks are moved away and the lines stay the same.
    const QString aside = sandbox->path(u"aside"_s);
    ASSERT_TRUE(QDir().rename(recording(u"returned"_s), aside));
    const RunResult second = runProgram(*sandbox, arguments);
    ASSERT_TRUE(QDir().rename(aside, recording(u"returned"_s)));
    ASSERT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    EXPECT_EQ(sortedLines(output), lines);
}

TEST_F(EchoToolCommands, EchoScanPrintsItsSummary)
{
    const RunResult result = runProgram(*sandbox, {u"--echo-scan"_s, sandbox->path(u"scan.json"_s)});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.startsWith(u"Встреч: 1; окон по 4 мин: 1, "_s)) << result.standardOutput.toStdString();
    const RunResult explained =
        runProgram(*sandbox, {u"--echo-scan"_s, sandbox->path(u"scan.json"_s), u"--explain"_s, u"aaaa-1111"_s});
    EXPECT_EQ(explained.exitCode, 0);
    EXPECT_TRUE(explained.standardOutput.startsWith(u"== Встреча  (сдвиг "_s)) << explained.standardOutput.toStdString();
}

TEST_F(EchoToolCommands, EchoBenchWithTheTinyModel)
{
    ASSERT_TRUE(sayloom::testing::placeQuietWhisperModel(*sandbox));
    EnvironmentVariable model("SAYLOOM_WHISPER_MODEL", u"tiny"_s);
    EnvironmentVariable engine("SAYLOOM_ENGINE", u"whisper"_s);
    const QStringList arguments{u"--echo-bench"_s, recording(u"returned"_s), u"--echo-levels"_s, u"-12"_s,
                                u"--echo-cache"_s, sandbox->path(u"bench-cache"_s)};
    const RunResult first = runProgram(*sandbox, arguments);
    ASSERT_TRUE(first.finished);
    ASSERT_EQ(first.exitCode, 0) << first.standardError.toStdString();
    EXPECT_TRUE(first.standardError.contains(u"    ASR mic.wav: "_s)) << first.standardError.toStdString();
    EXPECT_TRUE(first.standardError.contains(u"    ASR echo_-12_40_rt0.35_hp250_dr1.5.wav: "_s));
    EXPECT_TRUE(first.standardOutput.startsWith(u"\nИТОГО по 1 встречам"_s)) << first.standardOutput.toStdString();
    const RunResult second = runProgram(*sandbox, arguments);
    ASSERT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    EXPECT_FALSE(second.standardError.contains(u"ASR "_s)) << second.standardError.toStdString();
    EXPECT_EQ(second.standardOutput, first.standardOutput);
}
