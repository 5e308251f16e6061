// The echo bench in-process on a generated meeting, with a scripted recogniser at the router's
// seam: the real recognisers cannot give known transcripts of generated speech, and the bench's
// figures are only checkable against transcripts the test knows.

#include "evaluation/EchoBenchRunner.h"

#include "echo/EchoDedup.h"
#include "speech/TranscriptionService.h"

#include "EchoMeeting.h"
#include "TestSupport.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace sayloom;
using namespace sayloom::EchoBenchRunner;
using namespace Qt::StringLiterals;
using sayloom::testing::runSync;

namespace {

// Answers every file from the script: the owner's lines for "mic.wav", the other side's for
// "system.wav", and for a scenario the owner's lines with the other side's lines its level lets
// through (all at −6 dB, every second one at −12 dB, none below), 40 ms late.
class ScriptedRecogniser : public TranscriptionService {
public:
    ScriptedRecogniser(sayloom::testing::EchoMeetingScript script, std::shared_ptr<QStringList> calls)
        : m_script(std::move(script)), m_calls(std::move(calls))
    {
    }

    QCoro::Task<QList<TranscriptSegment>> transcribe(QString file, std::optional<QString>, TranscriptionProgressHandler,
                                                     CancellationToken) override
    {
        const QString name = QFileInfo(file).fileName();
        m_calls->append(name);
        co_return answer(m_script, name);
    }

    static QList<TranscriptSegment> answer(const sayloom::testing::EchoMeetingScript &script, const QString &name)
    {
        if (name == u"mic.wav"_s)
            return script.owner;
        if (name == u"system.wav"_s)
            return script.others;
        QList<TranscriptSegment> lines = script.owner;
        const int step = name.startsWith(u"echo_-6_"_s) ? 1 : name.startsWith(u"echo_-12_"_s) ? 2 : 0;
        for (qsizetype i = 0; step > 0 && i < script.others.size(); i += step)
            lines.append({script.others[i].start + 0.04, script.others[i].end + 0.04, script.others[i].text});
        std::stable_sort(lines.begin(), lines.end(),
                         [](const TranscriptSegment &a, const TranscriptSegment &b) { return a.start < b.start; });
        return lines;
    }

private:
    sayloom::testing::EchoMeetingScript m_script;
    std::shared_ptr<QStringList> m_calls;
};

struct Printed {
    QStringList errorLines;
    QString output;
};

} // namespace

TEST(EchoBench, ScriptedRunPrintsItsLinesAndTotals)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    sayloom::testing::EchoMeetingSpec spec;
    spec.seconds = 30;
    spec.seed = 5;
    const QString meeting = root.filePath(u"meeting-1"_s);
    const sayloom::testing::EchoMeetingScript script = sayloom::testing::writeEchoMeeting(meeting, spec);
    ASSERT_FALSE(script.owner.isEmpty());
    ASSERT_FALSE(script.others.isEmpty());
    // Folders that are skipped: without tracks, with silent tracks and with unreadable ones.
    ASSERT_TRUE(QDir().mkpath(root.filePath(u"empty"_s)));
    ASSERT_TRUE(QDir().mkpath(root.filePath(u"silent"_s)));
    ASSERT_TRUE(sayloom::testing::writeMonoWav(root.filePath(u"silent/mic.m4a"_s), std::vector<float>(32000, 0.0f)));
    ASSERT_TRUE(sayloom::testing::writeMonoWav(root.filePath(u"silent/system.m4a"_s), std::vector<float>(32000, 0.1f)));
    ASSERT_TRUE(QDir().mkpath(root.filePath(u"broken"_s)));
    for (const QString &track : {u"broken/mic.m4a"_s, u"broken/system.m4a"_s}) {
        QFile file(root.filePath(track));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no audio in here");
    }

    Options options;
    options.folders = {root.filePath(u"empty"_s), root.filePath(u"silent"_s), root.filePath(u"broken"_s), meeting};
    options.configs = scenarioGrid({-6, -12, -20}, {40});
    options.maxSeconds = 900;
    options.cache = root.filePath(u"cache"_s);
    auto calls = std::make_shared<QStringList>();
    TranscriptionRouter::Configuration configuration;
    configuration.engineChoice = [] { return TranscriptionEngine::whisper; };
    configuration.makeWhisper = [script, calls] { return std::make_unique<ScriptedRecogniser>(script, calls); };
    const auto runOnce = [&] {
        Printed printed;
        Printers printers{[&](const QString &text) { printed.errorLines.append(text.chopped(1)); },
                          [&](const QString &text) { printed.output += text; }};
        runSync(run(options, configuration, printers));
        return printed;
    };

    const Printed first = runOnce();
    EXPECT_EQ(*calls, (QStringList{u"mic.wav"_s, u"system.wav"_s, u"echo_-6_40_rt0.35_hp250_dr1.5.wav"_s,
                                   u"echo_-12_40_rt0.35_hp250_dr1.5.wav"_s, u"echo_-20_40_rt0.35_hp250_dr1.5.wav"_s}));
    const QStringList &lines = first.errorLines;
    ASSERT_GE(lines.size(), 8);
    EXPECT_TRUE(lines[0].startsWith(u"Движок: whisper; кэш: "_s + options.cache + u"/whisper-"_s)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(u"-900s"_s));
    EXPECT_EQ(lines[1], u"— empty: нет обеих дорожек, пропуск"_s);
    EXPECT_EQ(lines[2], u"— silent: в микрофоне нет речи, пропуск"_s);
    EXPECT_TRUE(lines[3].startsWith(u"— broken: дорожка не читается ("_s) && lines[3].endsWith(u"), пропуск"_s))
        << lines[3].toStdString();
    EXPECT_EQ(lines[4], u"— meeting-1"_s);
    const EchoMetrics::Score reference = EchoMetrics::score(script.owner, script.owner, script.others);
    EXPECT_TRUE(lines.contains(u"    слов: владелец "_s + QString::number(reference.goldWords) + u", собеседники "_s
                               + QString::number(reference.systemWords)));
    EXPECT_TRUE(lines.contains(u"    ASR mic.wav: "_s + QString::number(script.owner.size()) + u" сегм. за 0 с"_s))
        << lines.join(u'\n').toStdString();

    // The scenario lines: the figures of the scripted transcripts.
    const EchoDedup::Params params;
    for (const EchoSimulator::Config &config : options.configs) {
        const QList<TranscriptSegment> echoed =
            ScriptedRecogniser::answer(script, config.scenarioName() + u".wav"_s);
        const EchoDedup::Result cleaned = EchoDedup::apply(echoed, script.others, params);
        const EchoMetrics::Score a = EchoMetrics::score(echoed, script.owner, script.others);
        const EchoMetrics::Score b = EchoMetrics::score(cleaned.segments, script.owner, script.others);
        const QString expected =
            u"    "_s + config.label()
            + QString::asprintf("  сдвиг %.1f с | без чистки: владелец %.1f%%, лишних %.1f/100 | с чисткой: владелец "
                                "%.1f%%, лишних %.1f/100",
                                cleaned.lag, a.ownerKeptPercent(), a.extraPer100(), b.ownerKeptPercent(),
                                b.extraPer100());
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n" << lines.join(u'\n').toStdString();
        if (config.levelDB == -6) {
            EXPECT_GT(a.extraPer100(), 50.0);
            EXPECT_LT(b.extraPer100(), a.extraPer100());   // the clean-up lowers the extra words
        }
        if (config.levelDB == -20) {
            EXPECT_EQ(a.extraPer100(), 0.0);
        }
    }
    // Scenario audio is deleted after use; the transcripts stay.
    const QStringList cached = QDir(options.cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(cached.size(), 1);
    const QDir engineFolder(QDir(options.cache).filePath(cached.first()));
    const QStringList meetings = engineFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(meetings.size(), 4);   // a folder for every meeting folder, made before its tracks are examined
    const QDir meetingCache(engineFolder.filePath(meetingCacheName(meeting)));
    EXPECT_EQ(meetingCache.entryList(QDir::Files, QDir::Name),
              (QStringList{u"echo_-12_40_rt0.35_hp250_dr1.5.json"_s, u"echo_-20_40_rt0.35_hp250_dr1.5.json"_s,
                           u"echo_-6_40_rt0.35_hp250_dr1.5.json"_s, u"gold.json"_s, u"mic.wav"_s,
                           u"system.json"_s, u"system.wav"_s}));
    const std::optional<qint64> frames = wavFrameCount(meetingCache.filePath(u"mic.wav"_s));
    ASSERT_TRUE(frames);
    EXPECT_NEAR(double(*frames), 30.0 * 16000, 2048);
    EXPECT_EQ(wavFrameCount(meetingCache.filePath(u"system.wav"_s)), frames);

    const QStringList totals = first.output.split(u'\n');
    ASSERT_GE(totals.size(), 7) << first.output.toStdString();
    EXPECT_EQ(totals[0], QString());
    EXPECT_EQ(totals[1], u"ИТОГО по 1 встречам (слов владельца "_s + QString::number(reference.goldWords)
                             + u", собеседников "_s + QString::number(reference.systemWords) + u")"_s);
    EXPECT_EQ(totals[3], u"в наушниках  |  100.0%     0.0 (0.0+0.0)                  |  100.0%     0.0 (0.0+0.0)  |  "
                         u"100.0%     0.0"_s);
    EXPECT_TRUE(totals[4].startsWith(u"-6дБ/40мс    |  100.0%"_s)) << totals[4].toStdString();
    EXPECT_TRUE(totals[6].startsWith(u"-20дБ/40мс   |  100.0%     0.0 (0.0+0.0)"_s)) << totals[6].toStdString();

    // A rerun recognises nothing and prints the same figures.
    calls->clear();
    const Printed second = runOnce();
    EXPECT_TRUE(calls->isEmpty()) << calls->join(u' ').toStdString();
    EXPECT_EQ(second.output, first.output);
    QStringList withoutRecognition = first.errorLines;
    withoutRecognition.removeIf([](const QString &line) { return line.startsWith(u"    ASR "_s); });
    EXPECT_EQ(second.errorLines, withoutRecognition);
}

TEST(EchoBench, CacheFilesAndNames)
{
    // Transcript files: extra keys read back, a missing key is a miss.
    ASSERT_TRUE(decodeTranscript("[]"));
    EXPECT_TRUE(decodeTranscript("[]")->isEmpty());
    const std::optional<QList<TranscriptSegment>> read =
        decodeTranscript(R"([{"start":1,"end":2.5,"text":"да","x":true}])");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ(read->first().text, u"да"_s);
    EXPECT_FALSE(decodeTranscript(R"([{"start":1,"end":2.5}])"));
    EXPECT_FALSE(decodeTranscript("{}"));
    EXPECT_EQ(encodeTranscript({{1, 2.5, u"да/нет"_s}}), QByteArray(R"([{"start":1,"end":2.5,"text":"да\/нет"}])"));

    // WAV files of ours read back with their frame count; anything else does not.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString wav = folder.filePath(u"a.wav"_s);
    writeWAV(std::vector<float>(16000, 0.25f), wav);
    EXPECT_EQ(wavFrameCount(wav), 16000);
    EXPECT_EQ(QFile(wav).permissions() & 0x0077, QFileDevice::Permissions());
    writeWAV({}, wav);
    EXPECT_EQ(wavFrameCount(wav), 0);
    ASSERT_TRUE(sayloom::testing::writeMonoWav(folder.filePath(u"pcm.wav"_s), std::vector<float>(100, 0.1f)));
    EXPECT_EQ(wavFrameCount(folder.filePath(u"pcm.wav"_s)), std::nullopt);
    {
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write("xx");
    }
    EXPECT_EQ(wavFrameCount(wav), std::nullopt);

    // Track pairs: at least one second in common.
    ASSERT_TRUE(sayloom::testing::writeMonoWav(folder.filePath(u"long.wav"_s), std::vector<float>(48000, 0.1f)));
    ASSERT_TRUE(sayloom::testing::writeMonoWav(folder.filePath(u"one.wav"_s), std::vector<float>(16000, 0.1f)));
    ASSERT_TRUE(sayloom::testing::writeMonoWav(folder.filePath(u"short.wav"_s), std::vector<float>(15999, 0.1f)));
    const auto [mic, system] =
        loadTrackPair(folder.filePath(u"long.wav"_s), folder.filePath(u"one.wav"_s), 900, u"m"_s);
    EXPECT_EQ(mic.size(), 16000u);
    EXPECT_EQ(system.size(), 16000u);
    EXPECT_EQ(loadTrackPair(folder.filePath(u"long.wav"_s), folder.filePath(u"long.wav"_s), 2, u"m"_s).first.size(),
              32000u);
    try {
        loadTrackPair(folder.filePath(u"long.wav"_s), folder.filePath(u"short.wav"_s), 900, u"m-1"_s);
        ADD_FAILURE() << "a pair under one second";
    } catch (const EchoBenchError &error) {
        EXPECT_EQ(error.message(), u"tooShort(\"m-1\")"_s);
    }

    // Folder names: engine, model and limit; a meeting's name with a hash of its path.
    EXPECT_EQ(engineFolderName({u"parakeet"_s, u"v3"_s}, 900.7), u"parakeet-v3-900s"_s);
    EXPECT_EQ(engineFolderName({u"whisper"_s, u"large/v3 turbo"_s}, 60), u"whisper-large_v3_turbo-60s"_s);
    ASSERT_TRUE(QDir().mkpath(folder.filePath(u"one/2026-01-01"_s)));
    ASSERT_TRUE(QDir().mkpath(folder.filePath(u"two/2026-01-01"_s)));
    const QString a = meetingCacheName(folder.filePath(u"one/2026-01-01"_s));
    const QString b = meetingCacheName(folder.filePath(u"two/2026-01-01"_s));
    EXPECT_TRUE(a.startsWith(u"2026-01-01-"_s));
    EXPECT_EQ(a.size(), 11 + 8);
    EXPECT_NE(a, b);
    EXPECT_EQ(meetingCacheName(folder.filePath(u"one/../one/2026-01-01/"_s)), a);
}

TEST(EchoBench, ScenarioGridChecks)
{
    EXPECT_EQ(scenarioGrid({-6, -12}, {40, 80}).size(), 4);
    EXPECT_EQ(scenarioGrid({-6, -12}, {40, 80})[1], (EchoSimulator::Config{-6, 80, 0.35, 250, 1.5}));
    EXPECT_FALSE(gridProblem(scenarioGrid({-6, -12, -20}, {40})));
    const std::optional<QString> clash = gridProblem(scenarioGrid({-6, -6.2}, {40}));
    ASSERT_TRUE(clash);
    EXPECT_TRUE(clash->contains(u"-6 дБ / 40 мс и -6.2 дБ / 40 мс"_s)) << clash->toStdString();
    EXPECT_TRUE(gridProblem(scenarioGrid({-6}, {1e300})));
    // The same config twice is the same scenario, not a clash.
    EXPECT_FALSE(gridProblem(scenarioGrid({-6, -6}, {40})));
}
