#include "ProgramProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using sayloom::testing::EnvironmentVariable;
using sayloom::testing::RunResult;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;
using sayloom::testing::testDataPath;
using sayloom::testing::testModelPath;

namespace {

QString placeDiarizerModels(const Sandbox &sandbox)
{
    return sayloom::testing::placeDiarizerModels(sandbox.path(u"share/sayloom"_s));
}

// A sandbox with the diarizer models and the quiet Whisper model "tiny", transcribing English.
struct TranscribingSandbox {
    Sandbox sandbox;
    EnvironmentVariable resources{"SAYLOOM_RESOURCE_DIR", placeDiarizerModels(sandbox)};
    bool whisperPlaced = sayloom::testing::placeQuietWhisperModel(sandbox);
    EnvironmentVariable model{"SAYLOOM_WHISPER_MODEL", u"tiny"_s};
    EnvironmentVariable language{"SAYLOOM_WHISPER_LANG", u"en"_s};
};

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
    TranscribingSandbox set;
    ASSERT_TRUE(set.whisperPlaced);
    const Sandbox &sandbox = set.sandbox;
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

TEST(DiarizationCommands, TurnsClustersTheRoutersSpansAndTranscribesEachTurn)
{
    TranscribingSandbox set;
    ASSERT_TRUE(set.whisperPlaced);
    const Sandbox &sandbox = set.sandbox;
    EnvironmentVariable recogniser("SAYLOOM_ENGINE", u"whisper"_s);
    const QRegularExpression counts(u"^Кластеров: (\\d+)  реплик: (\\d+)$"_s);

    // The random-weight fixtures give the offline diarizer speech and the online one none.
    struct Case {
        QString engine;
        int minimumClusters;
        QString logLine;
    };
    const QList<Case> cases = {
        {u"offline"_s, 1, u"Диаризатор: diarizer=offline fallback=none"_s},
        {u"pyannote"_s, 0, u"Диаризатор: diarizer=pyannote fallback=none"_s},
        {u"hybrid"_s, 0, u"Диаризатор: diarizer=pyannote preset=c128-split-w8a8 weights=ga-2026-09-23 fallback=model-missing "
                      u"(модели Nemotron нет на диске — работает прежний диаризатор)"_s},
    };
    for (const Case &c : cases) {
        EnvironmentVariable engine("SAYLOOM_DIARIZER_ENGINE", c.engine);
        const RunResult run = runProgram(sandbox, {u"--turns"_s, testModelPath(u"jfk.wav"_s)});
        ASSERT_TRUE(run.finished) << c.engine.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_EQ(run.standardError, u"Движок: whisper\nДиаризация…\n"_s) << c.engine.toStdString();
        const QStringList lines = run.standardOutput.split(u'\n');
        ASSERT_GE(lines.size(), 3) << run.standardOutput.toStdString();
        EXPECT_EQ(lines[0], c.logLine);
        const QRegularExpressionMatch match = counts.match(lines[1]);
        ASSERT_TRUE(match.hasMatch()) << lines[1].toStdString();
        // Turns join a cluster's neighbouring spans, so there are never fewer turns than clusters.
        EXPECT_GE(match.captured(2).toInt(), match.captured(1).toInt()) << c.engine.toStdString();
        EXPECT_GE(match.captured(1).toInt(), c.minimumClusters) << c.engine.toStdString();
        // The quiet recogniser writes no words, so no turn has a line.
        EXPECT_EQ(lines.mid(2), QStringList{QString()}) << run.standardOutput.toStdString();
    }

    const RunResult missing = runProgram(sandbox, {u"--turns"_s, sandbox.path(u"нет.wav"_s)});
    ASSERT_TRUE(missing.finished);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.standardError.startsWith(u"Движок: whisper\nДиаризация…\nTurns error: "_s))
        << missing.standardError.toStdString();
    EXPECT_TRUE(missing.standardOutput.isEmpty()) << missing.standardOutput.toStdString();
}
