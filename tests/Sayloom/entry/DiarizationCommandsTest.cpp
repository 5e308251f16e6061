#include "ProgramProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using sayloom::testing::EnvironmentVariable;
using sayloom::testing::RunResult;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;
using sayloom::testing::testDataPath;
using sayloom::testing::testModelPath;

namespace {

void place(const QString &source, const QString &target)
{
    ASSERT_TRUE(sayloom::testing::placeFile(source, target));
}

// The program's model folders in the sandbox, filled from the random-weight fixtures.
QString placeDiarizerModels(const Sandbox &sandbox)
{
    const QString resources = sandbox.path(u"share/sayloom"_s);
    for (const QString &folder : {u"speaker-diarization"_s, u"speaker-diarization-offline"_s})
        for (const QString &name : {u"segmentation.gguf"_s, u"embedding.gguf"_s})
            place(testDataPath(u"speakermodels/"_s + name), resources + u"/Models/"_s + folder + u'/' + name);
    for (const QString &name : {u"plda-rho.gguf"_s, u"plda-parameters.json"_s})
        place(testDataPath(u"diarization/"_s + name), resources + u"/Models/speaker-diarization-offline/"_s + name);
    return resources;
}

} // namespace

TEST(DiarizationCommands, IdentifyComparesTwoVoicesAndFailsWithoutEmbeddings)
{
    Sandbox sandbox;
    EnvironmentVariable resources("SAYLOOM_RESOURCE_DIR", placeDiarizerModels(sandbox));
    const QString voice = testModelPath(u"jfk.wav"_s);
    const RunResult same = runProgram(sandbox, {u"--identify"_s, voice, voice}, std::chrono::seconds(120));
    ASSERT_TRUE(same.finished);
    EXPECT_EQ(same.exitCode, 0) << same.standardError.toStdString();
    EXPECT_EQ(same.standardError, u"Извлечение эмбеддингов…\n"_s);
    EXPECT_EQ(same.standardOutput, u"cosine distance: 0.0000  (порог 0.30)\n→ ОДИН человек ✅\n"_s);

    const RunResult missing = runProgram(sandbox, {u"--identify"_s, voice, sandbox.path(u"нет.wav"_s)});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.standardError.endsWith(u"Не удалось извлечь эмбеддинги\n"_s)) << missing.standardError.toStdString();
    EXPECT_TRUE(missing.standardOutput.isEmpty());
}

TEST(DiarizationCommands, DiarizeLabelsSegmentsThroughTheRouter)
{
    Sandbox sandbox;
    EnvironmentVariable resources("SAYLOOM_RESOURCE_DIR", placeDiarizerModels(sandbox));
    ASSERT_TRUE(sayloom::testing::placeQuietWhisperModel(sandbox));
    EnvironmentVariable model("SAYLOOM_WHISPER_MODEL", u"tiny"_s);
    EnvironmentVariable language("SAYLOOM_WHISPER_LANG", u"en"_s);
    const RunResult offline = runProgram(sandbox, {u"--diarize"_s, testModelPath(u"jfk.wav"_s)});
    ASSERT_TRUE(offline.finished);
    EXPECT_EQ(offline.exitCode, 0) << offline.standardError.toStdString();
    EXPECT_EQ(offline.standardError, u"Транскрипция…\nДиаризация…\n"_s);
    EXPECT_TRUE(offline.standardOutput.startsWith(u"Диаризатор: diarizer=offline fallback=none\nНайдено говорящих: "_s))
        << offline.standardOutput.toStdString();

    EnvironmentVariable engine("SAYLOOM_DIARIZER_ENGINE", u"nemotron"_s);
    const RunResult nemotron = runProgram(sandbox, {u"--diarize"_s, testModelPath(u"jfk.wav"_s)});
    ASSERT_TRUE(nemotron.finished);
    EXPECT_EQ(nemotron.exitCode, 0) << nemotron.standardError.toStdString();
    EXPECT_TRUE(nemotron.standardOutput.startsWith(
        u"Диаризатор: diarizer=pyannote preset=c128-split-w8a8 weights=ga-2026-09-23 fallback=model-missing (модели "
        u"Nemotron нет на диске — работает прежний диаризатор)\n"_s))
        << nemotron.standardOutput.toStdString();
}
