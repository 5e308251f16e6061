// The two transcription commands through the real program, on the generated test models placed
// where the engines look for them in the sandbox's data folder.

#include "ProgramProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using sayloom::testing::RunResult;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;
using sayloom::testing::testModelPath;

using sayloom::testing::EnvironmentVariable;

namespace {

void place(const QString &source, const QString &target)
{
    ASSERT_TRUE(sayloom::testing::placeFile(source, target));
}

} // namespace

TEST(TranscriptionCommands, TranscribePrintsStatusLinesAndTheSegmentCount)
{
    Sandbox sandbox;
    ASSERT_TRUE(sayloom::testing::placeQuietWhisperModel(sandbox));
    EnvironmentVariable model("SAYLOOM_WHISPER_MODEL", u"tiny"_s);
    EnvironmentVariable language("SAYLOOM_WHISPER_LANG", u"en"_s);
    const RunResult result = runProgram(sandbox, {u"--transcribe"_s, testModelPath(u"jfk.wav"_s)});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.startsWith(u"Loading model tiny…\n"_s)) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.contains(u"\rЗагрузка модели…            "_s));
    EXPECT_TRUE(result.standardError.contains(u"\rПодготовка аудио…            "_s));
    EXPECT_TRUE(result.standardError.contains(u"\rРасшифровка 100%            \n"_s));
    EXPECT_TRUE(result.standardOutput.endsWith(u" сегментов —\n"_s)) << result.standardOutput.toStdString();
}

TEST(TranscriptionCommands, FailuresPrintTheErrorLineAndEndWithStatusOne)
{
    Sandbox sandbox;
    const QString missing = sandbox.path(u"нет-файла.wav"_s);
    const RunResult whisper = runProgram(sandbox, {u"--transcribe"_s, missing});
    ASSERT_TRUE(whisper.finished);
    EXPECT_EQ(whisper.exitCode, 1);
    EXPECT_TRUE(whisper.standardError.contains(u"Transcription error: "_s)) << whisper.standardError.toStdString();
    EXPECT_TRUE(whisper.standardOutput.isEmpty());

    const RunResult parakeet = runProgram(sandbox, {u"--transcribe-parakeet"_s, testModelPath(u"jfk.wav"_s)});
    ASSERT_TRUE(parakeet.finished);
    EXPECT_EQ(parakeet.exitCode, 1);
    EXPECT_TRUE(parakeet.standardError.startsWith(u"Загрузка моделей Parakeet Ultra (первый раз — скачивание)…\n"_s));
    EXPECT_TRUE(parakeet.standardError.contains(u"Parakeet error: "_s)) << parakeet.standardError.toStdString();
}

TEST(TranscriptionCommands, TranscribeParakeetPrintsTheTextAndTheTime)
{
    Sandbox sandbox;
    place(testModelPath(u"tiny-parakeet.bin"_s),
          sandbox.dataHome() + u"/Sayloom/Models/parakeet/parakeet-tdt-0.6b-v3/ggml-model.bin"_s);
    EnvironmentVariable model("SAYLOOM_PARAKEET", u"v3"_s);
    EnvironmentVariable language("PARAKEET_LANG", u"xx"_s);
    const RunResult result = runProgram(sandbox, {u"--transcribe-parakeet"_s, testModelPath(u"jfk.wav"_s)});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.contains(u"Расшифровка Parakeet…\n"_s));
    EXPECT_TRUE(result.standardError.contains(u"\n— Parakeet v3 (lang=xx) за "_s)) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.endsWith(u" с —\n"_s));
}
