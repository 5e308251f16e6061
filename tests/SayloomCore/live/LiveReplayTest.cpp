#include "live/LiveReplay.h"

#include "LiveChainSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using Track = LiveAudioIntake::Track;

namespace {

// 16 kHz mono, as the replay reads its tracks: quiet noise with louder bursts.
std::vector<float> track16k(double seconds, const QList<std::pair<double, double>> &bursts)
{
    const std::vector<float> at48 = burstTrack(seconds, bursts);
    std::vector<float> out;
    for (size_t i = 0; i < at48.size(); i += 3)
        out.push_back(at48[i]);
    return out;
}

const QByteArray journal =
    R"({"host":1000,"kind":"t0","version":1})" "\n"
    R"({"host":1000.5,"kind":"cue","session":"s","tiles":[{"active":true,"dominant":false,"key":"a","name":"Анна"},{"active":false,"dominant":false,"key":"me","local":true,"name":"Иван"}]})" "\n"
    "\n"
    R"(not json at all)" "\n"
    R"({"host":1002.0,"kind":"note","text":"другое"})" "\n"
    R"({"host":1002.5,"kind":"cue","session":"s"})" "\n"
    R"({"host":1003.0,"kind":"cue","session":"s","tiles":[{"name":"без ключа","active":true}]})" "\n"
    R"({"host":1003.5,"kind":"cue","session":"s","tiles":[{"active":false,"dominant":false,"key":"a","name":"Анна"},{"active":true,"key":"me","local":true,"name":"Иван"}]})" "\n"
    R"({"host":999,"kind":"t0","version":1})" "\n";

struct Replay {
    QStringList lines;
    LivePipeline::Stats stats;
};

Replay replay(const QByteArray &cueJournal)
{
    const std::vector<float> system = track16k(6.0, {{1.0, 2.5}});
    const std::vector<float> mic = track16k(7.0, {{4.0, 5.5}});
    const QList<SpokenLine> script{{1.0, 2.5, u"Добрый день коллеги"_s}, {4.0, 5.5, u"Я слушаю внимательно"_s}};
    auto intake = std::make_shared<LiveAudioIntake>();
    auto cues = std::make_shared<LiveCueBuffer>();
    LiveReplay::readCueJournal(cueJournal, *intake, *cues);
    Replay result;
    LivePipeline::Configuration c;
    c.intake = intake;
    c.cues = cues;
    c.decoder = std::make_shared<ScriptedDecoder>(script);
    c.emit = [&result](const LiveUpdate &update) { result.lines.append(LiveReplay::updateLines(update, true)); };
    c.session = 0;
    LivePipeline pipeline(c);
    const std::function<double()> elapsed = [] { return 0.0; };
    result.stats = runSync(LiveReplay::feed(pipeline, system, mic, false, elapsed));
    return result;
}

} // namespace

TEST(LiveReplay, CueJournalLinesThatAreUsableReachTheIntakeAndTheBuffer)
{
    LiveAudioIntake intake;
    LiveCueBuffer cues;
    EXPECT_EQ(LiveReplay::readCueJournal(journal, intake, cues), 3);
    EXPECT_EQ(intake.timeOrigin(), 1000.0);   // the first "t0" only
    const auto taken = cues.snapshot(std::nullopt);
    ASSERT_EQ(taken.size(), 3);
    EXPECT_TRUE(taken[1].tiles.isEmpty());   // every tile lacked its key
    ASSERT_EQ(taken[0].tiles.size(), 2);
    EXPECT_EQ(taken[0].tiles[1].local, true);
    EXPECT_EQ(taken[2].tiles[1].dominant, false);   // absent: false
    EXPECT_EQ(taken[2].tiles[1].active, true);
}

TEST(LiveReplay, JsonLinesOfARunAreOneSortedObjectEach)
{
    const Replay run = replay(journal);
    EXPECT_EQ(run.lines,
              (QStringList{
                  uR"({"end":2.46875,"id":0,"speaker":"Анна","start":1,"text":"Добрый день коллеги","track":"system"})"_s,
                  uR"({"end":5.46875,"id":1,"speaker":"Я","start":4,"text":"Я слушаю внимательно","track":"mic"})"_s}));
    EXPECT_EQ(run.stats.lines, 2);
}

TEST(LiveReplay, WithoutATimeOriginEveryFarLineIsUnknown)
{
    QByteArray withoutOrigin;
    for (const QByteArray &line : journal.split('\n')) {
        if (!line.contains("\"t0\""))
            withoutOrigin += line + '\n';
    }
    const Replay run = replay(withoutOrigin);
    ASSERT_EQ(run.lines.size(), 2);
    EXPECT_TRUE(run.lines[0].contains(uR"("speaker":"Собеседник")"_s)) << run.lines[0].toStdString();
}

TEST(LiveReplay, EmptyTracksGiveZeros)
{
    LivePipeline::Configuration c;
    c.decoder = std::make_shared<ScriptedDecoder>(QList<SpokenLine>());
    LivePipeline pipeline(c);
    const std::function<double()> elapsed = [] { return 0.0; };
    const LivePipeline::Stats stats = runSync(LiveReplay::feed(pipeline, {}, {}, false, elapsed));
    EXPECT_EQ(stats, LivePipeline::Stats());
}

TEST(LiveReplay, PrintedLinesAndSummary)
{
    LiveLine far;
    far.id = 4;
    far.track = Track::system;
    far.start = 3725.9;
    far.end = 3727.2;
    far.speaker = LiveSpeaker::several();
    far.text = u"все сразу"_s;
    LiveLine own = far;
    own.id = 5;
    own.track = Track::mic;
    own.start = 65.5;
    own.end = 67;
    own.speaker = LiveSpeaker::owner();
    own.text = u"а я"_s;
    LiveLine interim = far;
    interim.id = -1;
    interim.isInterim = true;
    const LiveUpdate update{{far, own}, {2}, {interim}, {Track::mic}};
    EXPECT_EQ(LiveReplay::updateLines(update, false),
              (QStringList{u"✂ убрана строка #2 (эхо собеседника)"_s, u"#4 [1:02:05 → 1:02:07] Несколько голосов: все сразу"_s,
                           u"#5 [01:05 → 01:07] Я: а я"_s}));
    EXPECT_EQ(LiveReplay::updateLines(update, true).first(), uR"({"removed":2})"_s);
    own.end = std::numeric_limits<double>::infinity();
    EXPECT_EQ(LiveReplay::updateLines({{own}, {}, {}, {}}, true), QStringList());

    LivePipeline::Stats stats;
    stats.phrases = 3;
    stats.lines = 4;
    stats.droppedPhrases = 1;
    stats.splitPhrases = 1;
    stats.interimDecodes = 5;
    stats.interimAudioSeconds = 12.4;
    stats.interimDecodeSeconds = 0.3;
    stats.decodeSeconds = 1.2;
    stats.audioSeconds = 10;
    stats.echoDroppedLines = 2;
    stats.echoRetracted = 1;
    stats.latencySum = 2.0;
    stats.latencyMax = 0.9;
    EXPECT_EQ(LiveReplay::summaryText(stats, 61.4, 3.26, true),
              u"\n— Сводка —\nЗвук: 61 с, прогон: 3.3 с (в реальном времени)\n"
              u"Фраз: 3, строк: 4, выброшено из очереди: 1, сбоев: 0\n"
              u"Разрезано по смене говорящего: 1 фраз\n"
              u"Растущий текст: 5 обновлений, 12 с звука, декод 0.3 с\n"
              u"Эхо: выброшено строк «Я» 2, исправлено задним числом 1\n"
              u"Декод всего: 1.5 с на 10 с речи (RTF 0.150)\n"
              u"Задержка после конца фразы: средняя 0.5 с, макс 0.9 с\n"_s);
    EXPECT_TRUE(LiveReplay::summaryText(LivePipeline::Stats(), 0, 0, false).contains(u"(RTF 0.000)"_s));
}
