#include "ProgramProcess.h"
#include "TestSupport.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using sayloom::testing::EnvironmentVariable;
using sayloom::testing::RunResult;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;
using sayloom::testing::writeTestFile;

namespace {

// A sandbox with the online diarizer's models and the quiet Whisper model "tiny".
struct BenchSandbox {
    Sandbox sandbox;
    EnvironmentVariable resources{"SAYLOOM_RESOURCE_DIR",
                                  sayloom::testing::placeDiarizerModels(sandbox.path(u"share/sayloom"_s))};
    bool whisperPlaced = sayloom::testing::placeQuietWhisperModel(sandbox);
    EnvironmentVariable model{"SAYLOOM_WHISPER_MODEL", u"tiny"_s};
    EnvironmentVariable engine{"SAYLOOM_ENGINE", u"whisper"_s};
    EnvironmentVariable language{"SAYLOOM_WHISPER_LANG", u"en"_s};

    QString speech() const
    {
        const QString path = sandbox.path(u"speech.wav"_s);
        QProcess espeak;
        espeak.start(u"espeak-ng"_s, {u"-v"_s, u"en"_s, u"-w"_s, path, u"Good afternoon, everybody. Let us begin."_s});
        EXPECT_TRUE(espeak.waitForFinished(60000));
        return path;
    }
};

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The keys of the top-level object in the order the file writes them.
QStringList topLevelKeys(const QByteArray &json)
{
    QStringList keys;
    static const QRegularExpression key(u"^    \"(\\w+)\":"_s, QRegularExpression::MultilineOption);
    for (auto match = key.globalMatch(QString::fromUtf8(json)); match.hasNext();)
        keys.append(match.next().captured(1));
    return keys;
}

QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(readBytes(path)).object();
}

} // namespace

TEST(ASRBench, MissingArgumentsGiveTheUsageAndStatusTwo)
{
    Sandbox sandbox;
    const RunResult turns = runProgram(sandbox, {u"--asr-bench-turns"_s, u"a.wav"_s});
    EXPECT_EQ(turns.exitCode, 2);
    EXPECT_EQ(turns.standardError, u"Нужно: --asr-bench-turns <audio> <turns.json>\n"_s);
    const RunResult run = runProgram(sandbox, {u"--asr-bench-run"_s, u"a.wav"_s, u"-"_s});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.standardError, u"Нужно: --asr-bench-run <audio> <turns.json|-> <out.json>\n"_s);
}

TEST(ASRBench, SilentMissingAndUnreadableAudio)
{
    Sandbox sandbox;
    const QString silent = sandbox.path(u"silent.wav"_s);
    ASSERT_TRUE(sayloom::testing::writeWav(silent, 16000, 1, 16000, [](int, qint64) { return 0.0f; }));
    const QString broken = writeTestFile(sandbox.path(u"broken.wav"_s), QByteArray(2048, 'x'));
    const QString missing = sandbox.path(u"missing.wav"_s);
    const QString out = sandbox.path(u"out.json"_s);
    struct Case {
        QString command, audio;
        int status;
        QString error;
    };
    const Case cases[] = {
        {u"--asr-bench-turns"_s, silent, 4, u"asr-bench-turns: в файле нет речи — пропуск: "_s + silent + u'\n'},
        {u"--asr-bench-run"_s, silent, 4, u"asr-bench-run: в файле нет речи — пропуск: "_s + silent + u'\n'},
        {u"--asr-bench-turns"_s, broken, 1,
         u"asr-bench-turns: Аудиофайл «"_s + broken + u"» не читается (файл не открывается).\n"_s},
        {u"--asr-bench-run"_s, missing, 1, u"asr-bench-run: Аудиофайл «"_s + missing + u"» не найден.\n"_s},
    };
    for (const Case &c : cases) {
        QStringList arguments{c.command, c.audio};
        if (c.command == u"--asr-bench-run"_s)
            arguments.append(u"-"_s);
        arguments.append(out);
        const RunResult result = runProgram(sandbox, arguments);
        EXPECT_EQ(result.exitCode, c.status) << c.audio.toStdString();
        EXPECT_EQ(result.standardError, c.error);
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST(ASRBench, TurnsFileThenRunsInBothModes)
{
    BenchSandbox set;
    ASSERT_TRUE(set.whisperPlaced);
    const Sandbox &sandbox = set.sandbox;
    const QString audio = set.speech();

    // Turns.
    const QString turnsPath = sandbox.path(u"turns.json"_s);
    const RunResult turns = runProgram(sandbox, {u"--asr-bench-turns"_s, audio, turnsPath, u"ignored"_s});
    ASSERT_EQ(turns.exitCode, 0) << turns.standardError.toStdString();
    EXPECT_TRUE(QRegularExpression(u"^turns: \\d+ ходов, \\d+ кластеров, \\d+\\.\\d с аудио, диаризация \\d+\\.\\d с\n$"_s)
                    .match(turns.standardError)
                    .hasMatch())
        << turns.standardError.toStdString();
    const QByteArray turnsJson = readBytes(turnsPath);
    EXPECT_EQ(topLevelKeys(turnsJson), (QStringList{u"audio"_s, u"clusters"_s, u"duration"_s, u"turns"_s}));
    const QJsonObject turnsObject = readObject(turnsPath);
    EXPECT_EQ(turnsObject.value(u"audio"_s).toString(), audio);
    EXPECT_TRUE(turnsObject.value(u"duration"_s).isDouble());
    for (const QJsonValue &turn : turnsObject.value(u"turns"_s).toArray())
        EXPECT_EQ(turn.toObject().keys(), (QStringList{u"end"_s, u"index"_s, u"speaker"_s, u"start"_s}));

    // Whole-file run.
    const QString wholePath = sandbox.path(u"whole.json"_s);
    const RunResult whole = runProgram(sandbox, {u"--asr-bench-run"_s, audio, u"-"_s, wholePath});
    ASSERT_EQ(whole.exitCode, 0) << whole.standardError.toStdString();
    EXPECT_TRUE(whole.standardError.startsWith(u"Движок whisper/tiny: модель загружена за "_s))
        << whole.standardError.toStdString();
    const QRegularExpression summary(
        u"run: 1 ходов, (\\d+\\.\\d) с аудио за \\d+\\.\\d с \\(декод \\d+\\.\\d с, RTF без декода (\\d+\\.\\d{3})\\), "
        u"пик RSS \\d+ МБ\n$"_s);
    const QRegularExpressionMatch wholeSummary = summary.match(whole.standardError);
    ASSERT_TRUE(wholeSummary.hasMatch()) << whole.standardError.toStdString();
    EXPECT_GE(wholeSummary.captured(2).toDouble(), 0.0);
    EXPECT_EQ(topLevelKeys(readBytes(wholePath)),
              (QStringList{u"audio"_s, u"audioSeconds"_s, u"decodeSeconds"_s, u"engine"_s, u"language"_s, u"loadSeconds"_s,
                           u"mode"_s, u"model"_s, u"peakRSSMB"_s, u"transcribeSeconds"_s, u"turns"_s}));
    const QJsonObject wholeObject = readObject(wholePath);
    EXPECT_EQ(wholeObject.value(u"mode"_s).toString(), u"whole"_s);
    EXPECT_EQ(wholeObject.value(u"engine"_s).toString(), u"whisper"_s);
    EXPECT_EQ(wholeObject.value(u"model"_s).toString(), u"tiny"_s);
    EXPECT_EQ(wholeObject.value(u"language"_s).toString(), u"en"_s);
    EXPECT_GT(wholeObject.value(u"peakRSSMB"_s).toDouble(), 1.0);
    const QJsonArray wholeTurns = wholeObject.value(u"turns"_s).toArray();
    ASSERT_EQ(wholeTurns.size(), 1);
    const QJsonObject only = wholeTurns.first().toObject();
    EXPECT_EQ(only.keys(), (QStringList{u"end"_s, u"index"_s, u"segments"_s, u"speaker"_s, u"start"_s, u"text"_s}));
    EXPECT_EQ(only.value(u"speaker"_s).toString(), u"whole"_s);
    EXPECT_EQ(only.value(u"start"_s).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(only.value(u"end"_s).toDouble(), wholeObject.value(u"audioSeconds"_s).toDouble());
    EXPECT_GT(only.value(u"end"_s).toDouble(), 1.0);

    // Turns mode over the turns file: one result per turn, with its index, times and speaker.
    const QString pairedPath = sandbox.path(u"paired.json"_s);
    const RunResult paired = runProgram(sandbox, {u"--asr-bench-run"_s, audio, turnsPath, pairedPath});
    ASSERT_EQ(paired.exitCode, 0) << paired.standardError.toStdString();
    const QJsonObject pairedObject = readObject(pairedPath);
    EXPECT_FALSE(pairedObject.contains(u"sampleHash"_s));
    const QJsonArray fileTurns = turnsObject.value(u"turns"_s).toArray();
    const QJsonArray results = pairedObject.value(u"turns"_s).toArray();
    ASSERT_EQ(results.size(), fileTurns.size());
    double turnSeconds = 0;
    for (qsizetype i = 0; i < results.size(); ++i) {
        const QJsonObject turn = fileTurns[i].toObject();
        const QJsonObject result = results[i].toObject();
        turnSeconds += turn.value(u"end"_s).toDouble() - turn.value(u"start"_s).toDouble();
        for (const QString &key : {u"index"_s, u"start"_s, u"end"_s, u"speaker"_s})
            EXPECT_EQ(result.value(key), turn.value(key)) << key.toStdString();
    }
    EXPECT_DOUBLE_EQ(pairedObject.value(u"audioSeconds"_s).toDouble(), turnSeconds);

    // Turns mode: a hash in the turns file is carried; an empty turn list gives no audio and RTF 0.
    QJsonObject withHash = turnsObject;
    withHash.insert(u"sampleHash"_s, u"abc123"_s);
    withHash.insert(u"turns"_s, QJsonArray());
    withHash.insert(u"extra"_s, 5);
    const QString hashed = writeTestFile(sandbox.path(u"hashed.json"_s), QJsonDocument(withHash).toJson());
    const QString runPath = sandbox.path(u"run.json"_s);
    const RunResult byTurns = runProgram(sandbox, {u"--asr-bench-run"_s, audio, hashed, runPath});
    ASSERT_EQ(byTurns.exitCode, 0) << byTurns.standardError.toStdString();
    EXPECT_TRUE(byTurns.standardError.contains(u"run: 0 ходов, 0.0 с аудио за "_s));
    EXPECT_TRUE(byTurns.standardError.contains(u"RTF без декода 0.000)"_s)) << byTurns.standardError.toStdString();
    const QJsonObject runObject = readObject(runPath);
    EXPECT_EQ(runObject.value(u"mode"_s).toString(), u"turns"_s);
    EXPECT_EQ(runObject.value(u"sampleHash"_s).toString(), u"abc123"_s);
    EXPECT_EQ(runObject.value(u"audioSeconds"_s).toDouble(), 0.0);

    // A bad turns file fails with status 1 and leaves the earlier output as it was.
    const QByteArray before = readBytes(runPath);
    QJsonObject noTurns = turnsObject;
    noTurns.remove(u"turns"_s);
    const QString invalid = writeTestFile(sandbox.path(u"invalid.json"_s), QJsonDocument(noTurns).toJson());
    const RunResult refused = runProgram(sandbox, {u"--asr-bench-run"_s, audio, invalid, runPath});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.standardError.contains(u"asr-bench-run: Файл ходов «"_s + invalid + u"» не подходит: нет ключа «turns».\n"_s))
        << refused.standardError.toStdString();
    EXPECT_EQ(readBytes(runPath), before);

    // An output in a folder that does not exist: status 1, no summary.
    const RunResult unwritable =
        runProgram(sandbox, {u"--asr-bench-turns"_s, audio, sandbox.path(u"нет/turns.json"_s)});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.standardError.startsWith(u"asr-bench-turns: Не удалось записать файл «"_s))
        << unwritable.standardError.toStdString();
    EXPECT_FALSE(unwritable.standardError.contains(u"turns: "_s + u"0"_s));
}
