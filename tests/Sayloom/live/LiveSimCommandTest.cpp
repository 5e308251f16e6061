#include "EchoMeeting.h"
#include "ProgramProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <QFile>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

const QString usage = u"Использование: --live-sim <system.m4a> [--mic-track <mic.m4a>] [--cues <call-cues.jsonl>] "
                      u"[--owner \"Имя\"] [--realtime] [--json]\n"_s;

// Whether a line of the text begins with `prefix` (the program's log echo and the decoder library's
// own messages share standard error).
bool hasLineStartingWith(const QString &text, const QString &prefix)
{
    const QStringList lines = text.split(u'\n');
    return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(prefix); });
}

void installTinyParakeet(const Sandbox &sandbox)
{
    ASSERT_TRUE(placeFile(testModelPath(u"tiny-parakeet.bin"_s),
                          sandbox.dataHome() + u"/Sayloom/Models/parakeet/parakeet-tdt-0.6b-v3/ggml-model.bin"_s));
}

} // namespace

TEST(LiveSimCommand, WithoutATrackItPrintsTheUsage)
{
    Sandbox sandbox;
    for (const QStringList &arguments : {QStringList{u"--live-sim"_s}, QStringList{u"--live-sim"_s, u"--json"_s}}) {
        const RunResult result = runProgram(sandbox, arguments);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardError, usage);
        EXPECT_TRUE(result.standardOutput.isEmpty());
    }
}

TEST(LiveSimCommand, RefusesWithoutAnInstalledModel)
{
    Sandbox sandbox;
    const RunResult result = runProgram(sandbox, {u"--live-sim"_s, sandbox.path(u"system.m4a"_s)});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardError, u"Модель Parakeet не скачана — сначала --fetch-model.\n"_s);
}

TEST(LiveSimCommand, UnreadableTracksAndMissingCueFilesEndTheRun)
{
    Sandbox sandbox;
    installTinyParakeet(sandbox);
    const QString garbage = writeTestFile(sandbox.path(u"broken.m4a"_s), QByteArray(4096, 'x'));
    const RunResult unreadable = runProgram(sandbox, {u"--live-sim"_s, garbage});
    ASSERT_TRUE(unreadable.finished);
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_TRUE(hasLineStartingWith(unreadable.standardError, u"Не удалось прочитать звук: "_s))
        << unreadable.standardError.toStdString();

    EchoMeetingSpec spec;
    spec.seconds = 8;
    const EchoMeetingScript meeting = writeEchoMeeting(sandbox.path(u"call"_s), spec);
    const QString cues = sandbox.path(u"call/call-cues.jsonl"_s);
    const RunResult missing = runProgram(sandbox, {u"--live-sim"_s, meeting.systemPath, u"--cues"_s, cues});
    ASSERT_TRUE(missing.finished);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.standardError, u"Нет файла "_s + cues + u'\n');
}

TEST(LiveSimCommand, ReplaysARecordedCallAndPrintsTheSummary)
{
    Sandbox sandbox;
    installTinyParakeet(sandbox);
    // Ultra is the setting but only v3 is installed: v3 serves.
    EnvironmentVariable model("SAYLOOM_PARAKEET", u"ultra"_s);
    EchoMeetingSpec spec;
    spec.seconds = 20;
    const EchoMeetingScript meeting = writeEchoMeeting(sandbox.path(u"call"_s), spec);
    ASSERT_FALSE(meeting.systemPath.isEmpty());
    const QString cues = writeTestFile(
        sandbox.path(u"call/call-cues.jsonl"_s),
        R"({"host":10,"kind":"t0","version":1})" "\n"
        R"({"host":11,"kind":"cue","session":"s","tiles":[{"active":true,"dominant":true,"key":"a","name":"Анна"}]})" "\n");
    const RunResult result = runProgram(sandbox, {u"--live-sim"_s, meeting.systemPath, u"--mic-track"_s, meeting.micPath,
                                                  u"--cues"_s, cues, u"--owner"_s, u"Иван"_s});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.startsWith(u"Событий «кто говорит»: 1\n"_s)) << result.standardError.toStdString();
    EXPECT_TRUE(hasLineStartingWith(result.standardError, u"Модель Parakeet v3 загружена за "_s))
        << result.standardError.toStdString();
    const QStringList lines = result.standardOutput.split(u'\n');
    ASSERT_GE(lines.size(), 10);
    const QStringList summary = lines.mid(lines.size() - 10);
    EXPECT_EQ(summary[0], QString());
    EXPECT_EQ(summary[1], u"— Сводка —"_s);
    EXPECT_TRUE(summary[2].startsWith(u"Звук: 20 с, прогон: "_s)) << summary[2].toStdString();
    EXPECT_TRUE(summary[3].startsWith(u"Фраз: "_s));
    EXPECT_TRUE(summary[4].startsWith(u"Разрезано по смене говорящего: "_s));
    EXPECT_TRUE(summary[5].startsWith(u"Растущий текст: "_s));
    EXPECT_TRUE(summary[6].startsWith(u"Эхо: выброшено строк «Я» "_s));
    EXPECT_TRUE(summary[7].startsWith(u"Декод всего: "_s));
    EXPECT_TRUE(summary[8].startsWith(u"Задержка после конца фразы: средняя "_s));
    EXPECT_EQ(summary[9], QString());
    EXPECT_FALSE(summary[3].startsWith(u"Фраз: 0,"_s)) << summary[3].toStdString();

    // In JSON mode standard output holds one object per line and the summary goes to standard error.
    const RunResult json = runProgram(sandbox, {u"--live-sim"_s, meeting.systemPath, u"--mic-track"_s, meeting.micPath,
                                                u"--json"_s});
    ASSERT_TRUE(json.finished);
    EXPECT_EQ(json.exitCode, 0);
    for (const QString &line : json.standardOutput.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith(u'{') && line.endsWith(u'}')) << line.toStdString();
    EXPECT_TRUE(json.standardError.contains(u"— Сводка —"_s));
}
