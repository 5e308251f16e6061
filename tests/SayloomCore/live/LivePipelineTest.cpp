#include "live/LivePipeline.h"

#include "LiveChainSupport.h"
#include "LiveCueSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using Track = LiveAudioIntake::Track;

namespace {

constexpr int rate = 48000;

std::vector<float> slice(const std::vector<float> &track, double from, double to)
{
    const size_t a = std::min(track.size(), size_t(from * rate));
    const size_t b = std::min(track.size(), size_t(to * rate));
    return std::vector<float>(track.begin() + std::ptrdiff_t(a), track.begin() + std::ptrdiff_t(b));
}

LivePipeline::Configuration configuration(std::shared_ptr<LivePhraseDecoder> decoder, ChainRun &run,
                                          std::shared_ptr<LiveCueBuffer> cues = {}, qint64 session = 0)
{
    LivePipeline::Configuration c;
    c.intake = run.intake;
    c.cues = cues ? cues : std::make_shared<LiveCueBuffer>();
    c.decoder = std::move(decoder);
    c.emit = run.collector();
    c.session = session;
    // Decode durations come from this clock; a counter keeps them positive and repeatable.
    auto ticks = std::make_shared<double>(0);
    c.clock = [ticks] { return *ticks += 0.01; };
    return c;
}

QList<SpokenLine> burstScript(const QList<std::pair<double, double>> &bursts, const QString &stem)
{
    QList<SpokenLine> script;
    for (qsizetype i = 0; i < bursts.size(); ++i)
        script.append({bursts[i].first, bursts[i].second,
                       u"%1%2 первое%2 второе%2"_s.arg(stem).arg(i)});
    return script;
}

void addCues(LiveCueBuffer &buffer, const QList<LiveCueBuffer::Cue> &cues)
{
    for (const LiveCueBuffer::Cue &cue : cues)
        buffer.append(cue.session, cue.tiles, cue.host);
}

} // namespace

TEST(LivePipeline, NinePhrasesQueuedAtOnceDropTheEarliest)
{
    QList<std::pair<double, double>> bursts;
    for (int k = 0; k < 9; ++k)
        bursts.append({1.0 + 1.4 * k, 1.6 + 1.4 * k});
    const std::vector<float> track = burstTrack(15.0, bursts);
    auto decoder = std::make_shared<ScriptedDecoder>(burstScript(bursts, u"слово"_s));
    ChainRun run;
    LivePipeline pipeline(configuration(decoder, run));
    runSync(pipeline.ingest(track, Track::system, rate, 0));
    runSync(pipeline.step());
    const LivePipeline::Stats stats = runSync(pipeline.finish());
    EXPECT_EQ(stats.droppedPhrases, 1);
    EXPECT_EQ(stats.phrases, 8);
    EXPECT_EQ(stats.lines, 8);
    const QStringList texts = run.finalTexts();
    ASSERT_EQ(texts.size(), 8);
    EXPECT_TRUE(texts.first().startsWith(u"слово1 "_s)) << texts.first().toStdString();
}

TEST(LivePipeline, OnEqualEndsTheSystemPhraseIsDecodedFirst)
{
    const QList<std::pair<double, double>> bursts{{1.0, 2.5}};
    const std::vector<float> track = burstTrack(4.0, bursts);
    auto decoder = std::make_shared<ScriptedDecoder>(burstScript(bursts, u"эхо"_s));
    ChainRun run;
    LivePipeline pipeline(configuration(decoder, run));
    // The same audio at the same time on both tracks: the microphone copy is all echo.
    runSync(pipeline.ingest(track, Track::system, rate, 0));
    runSync(pipeline.ingest(track, Track::mic, rate, 0));
    runSync(pipeline.step());
    const LivePipeline::Stats stats = runSync(pipeline.finish());
    ASSERT_EQ(run.updates.size(), 1);
    EXPECT_TRUE(run.updates[0].removed.isEmpty());
    ASSERT_EQ(run.updates[0].added.size(), 1);
    EXPECT_EQ(run.updates[0].added[0].track, Track::system);
    EXPECT_EQ(stats.echoDroppedLines, 1);
    EXPECT_EQ(stats.echoRetracted, 0);
}

TEST(LivePipeline, APhraseSpokenByThreeTurnsBecomesThreeLinesWithOneLatency)
{
    const QList<std::pair<double, double>> bursts{{1.0, 2.6}, {2.8, 4.4}, {4.6, 6.2}};
    const std::vector<float> track = burstTrack(8.0, bursts);
    auto decoder = std::make_shared<ScriptedDecoder>(burstScript(bursts, u"часть"_s));
    auto cues = std::make_shared<LiveCueBuffer>();
    const double t0 = 700;
    addCues(*cues, turnCues(t0, {{u"a"_s, u"Анна"_s}, {u"b"_s, u"Борис"_s}},
                            {{0, {}}, {1.0, {u"a"_s}}, {2.7, {u"b"_s}}, {4.5, {u"a"_s}}, {6.3, {}}}));
    ChainRun run;
    LivePipeline pipeline(configuration(decoder, run, cues));
    const LivePipeline::Stats stats = run.run(pipeline, track, {}, t0);
    QStringList speakers;
    for (const LiveLine &line : run.lines.finals())
        speakers.append(line.speaker.name());
    EXPECT_EQ(speakers, (QStringList{u"Анна"_s, u"Борис"_s, u"Анна"_s}));
    EXPECT_EQ(stats.splitPhrases, 1);
    EXPECT_EQ(stats.lines, 3);
    EXPECT_EQ(stats.phrases, 1);
    EXPECT_GT(stats.latencyMax, 0);
    EXPECT_DOUBLE_EQ(stats.latencySum, stats.latencyMax);
}

TEST(LivePipeline, AnOpenPhraseIsDecodedAtFinishAndItsInterimLineCleared)
{
    const QList<std::pair<double, double>> bursts{{1.0, 3.6}};
    const std::vector<float> track = burstTrack(3.6, bursts);   // the speech runs to the end
    auto decoder = std::make_shared<ScriptedDecoder>(burstScript(bursts, u"речь"_s));
    ChainRun run;
    LivePipeline pipeline(configuration(decoder, run, {}, 2));
    const LivePipeline::Stats stats = run.run(pipeline, track, {}, 100);
    EXPECT_GE(stats.interimDecodes, 1);
    bool sawInterim = false;
    for (const LiveUpdate &update : std::as_const(run.updates)) {
        for (const LiveLine &line : update.interim) {
            sawInterim = true;
            EXPECT_EQ(line.id, -5);
            EXPECT_TRUE(line.isInterim);
        }
    }
    EXPECT_TRUE(sawInterim);
    ASSERT_FALSE(run.updates.isEmpty());
    const LiveUpdate &last = run.updates.last();
    ASSERT_EQ(last.added.size(), 1);
    EXPECT_EQ(last.added[0].id, LiveLine::firstFinalID(2));
    EXPECT_EQ(last.interimCleared, (QList<Track>{Track::system}));
    EXPECT_TRUE(run.lines.interims().isEmpty());
    EXPECT_EQ(stats.phrases, 1);
}

TEST(LivePipeline, ChunkTimesThatJumpRestartTheStreamBeyondTheTolerance)
{
    struct Case {
        double jump;
        int lines;
    };
    for (const Case &c : std::vector<Case>{{0.1, 1}, {0.13, 2}, {0.5, 2}}) {
        const QList<std::pair<double, double>> bursts{{0.5, 3.0}};
        const std::vector<float> track = burstTrack(4.0, bursts);
        auto decoder = std::make_shared<ScriptedDecoder>(
            QList<SpokenLine>{{0.5, 3.0 + c.jump, u"один два три четыре пять шесть семь восемь"_s}});
        ChainRun run;
        LivePipeline pipeline(configuration(decoder, run));
        for (double at = 0; at < 4.0; at += 0.25) {
            const double time = at >= 1.5 ? at + c.jump : at;
            runSync(pipeline.ingest(slice(track, at, at + 0.25), Track::system, rate, time));
        }
        runSync(pipeline.step());
        runSync(pipeline.finish());
        EXPECT_EQ(run.lines.finals().size(), c.lines) << c.jump;
    }
}

TEST(LivePipeline, SpokenCallWithTwoFarVoicesAndTheOwnerOverEcho)
{
    const std::vector<float> annaFirst = spokenClip(u"Здравствуйте, коллеги, слышно меня нормально?"_s, u"ru"_s);
    const std::vector<float> owner = spokenClip(u"Давайте сначала обсудим бюджет проекта."_s, u"ru+m3"_s);
    const std::vector<float> boris = spokenClip(u"Клиент настаивает на скидке для крупного заказа."_s, u"ru+f3"_s);
    const std::vector<float> annaSecond = spokenClip(u"Документация устарела и требует переработки."_s, u"ru"_s);
    ASSERT_FALSE(annaFirst.empty() || owner.empty() || boris.empty() || annaSecond.empty());
    auto seconds = [](const std::vector<float> &clip) { return double(clip.size()) / rate; };
    // Where the voice of a clip begins and ends (espeak-ng pads its clips with silence).
    auto voiced = [](const std::vector<float> &clip) {
        size_t first = 0;
        size_t last = clip.size();
        while (first < clip.size() && std::abs(clip[first]) < 0.01f)
            ++first;
        while (last > first && std::abs(clip[last - 1]) < 0.01f)
            --last;
        return std::make_pair(double(first) / rate, double(last) / rate);
    };

    // Анна, a pause, the owner, Борис right after him, a pause, Анна again while both are lit.
    const double annaAt = 1.0;
    const double ownerAt = annaAt + seconds(annaFirst) + 1.5;
    // Борис starts a quarter second after the owner's voice ends.
    const double borisAt = ownerAt + voiced(owner).second + 0.25 - voiced(boris).first;
    const double secondAt = borisAt + seconds(boris) + 1.5;
    const double length = secondAt + seconds(annaSecond) + 1.5;
    std::vector<float> system = burstTrack(length, {});
    std::vector<float> mic = burstTrack(length, {}, 2);
    placeClip(system, annaFirst, annaAt);
    placeClip(system, boris, borisAt);
    placeClip(system, annaSecond, secondAt);
    placeClip(mic, owner, ownerAt);
    // No headphones: the far side leaks into the microphone 10 dB down, a little later.
    const float leak = float(std::pow(10.0, -10.0 / 20.0));
    placeClip(mic, annaFirst, annaAt + 0.05, leak);
    placeClip(mic, boris, borisAt + 0.05, leak);
    placeClip(mic, annaSecond, secondAt + 0.05, leak);

    auto spoken = [&](double at, const std::vector<float> &clip, const QString &text) {
        return SpokenLine{at + voiced(clip).first, at + voiced(clip).second, text};
    };
    const QList<SpokenLine> script{
        spoken(annaAt, annaFirst, u"Здравствуйте коллеги слышно меня нормально"_s),
        spoken(ownerAt, owner, u"Давайте сначала обсудим бюджет проекта"_s),
        spoken(borisAt, boris, u"Клиент настаивает на скидке для крупного заказа"_s),
        spoken(secondAt, annaSecond, u"Документация устарела и требует переработки"_s),
    };
    const double t0 = 5000;
    auto cues = std::make_shared<LiveCueBuffer>();
    const QList<std::pair<QString, QString>> people{{u"a"_s, u"Анна"_s}, {u"b"_s, u"Борис"_s}};
    addCues(*cues, turnCues(t0, people,
                            {{0, {}},
                             {annaAt, {u"a"_s}},
                             {annaAt + seconds(annaFirst), {}},
                             {borisAt, {u"b"_s}},
                             {borisAt + seconds(boris), {}},
                             {secondAt, {u"a"_s, u"b"_s}},
                             {secondAt + seconds(annaSecond), {}}}));

    auto decoder = std::make_shared<ScriptedDecoder>(script);
    ChainRun run;
    LivePipeline::Configuration c = configuration(decoder, run, cues, 3);
    c.ownerName = u"Иван Петров"_s;
    LivePipeline pipeline(c);
    // The system audio reaches the intake 3 s late, so the microphone lines are shown before the
    // far side's text that reveals their echo.
    const LivePipeline::Stats stats = run.run(pipeline, system, mic, t0, 3.0);

    QStringList shown;
    for (const LiveLine &line : run.lines.finals()) {
        const QString who = line.speaker.isOwner() ? u"Я"_s
                            : line.speaker.isSeveral() ? u"Несколько голосов"_s
                            : line.speaker.isUnknown() ? u"Собеседник"_s
                                                       : line.speaker.name();
        shown.append(who + u": "_s + line.text);
    }
    std::sort(shown.begin(), shown.end());
    QStringList expected{u"Анна: Здравствуйте коллеги слышно меня нормально"_s,
                         u"Я: Давайте сначала обсудим бюджет проекта"_s,
                         u"Борис: Клиент настаивает на скидке для крупного заказа"_s,
                         u"Несколько голосов: Документация устарела и требует переработки"_s};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);

    // The owner's line was first shown with Борис's echo, then withdrawn and made again.
    bool remade = false;
    for (const LiveUpdate &update : std::as_const(run.updates)) {
        for (const LiveLine &line : update.added) {
            if (line.track == Track::mic && line.text == u"Давайте сначала обсудим бюджет проекта"_s
                && !update.removed.isEmpty())
                remade = remade || std::all_of(update.removed.begin(), update.removed.end(),
                                               [&](qint64 id) { return id < line.id; });
        }
    }
    EXPECT_TRUE(remade);
    EXPECT_GE(stats.echoRetracted, 2);
    for (const LiveLine &line : run.lines.finals())
        EXPECT_GE(line.id, LiveLine::firstFinalID(3));
    for (const LiveUpdate &update : std::as_const(run.updates)) {
        for (const LiveLine &line : update.interim)
            EXPECT_EQ(line.id, line.track == Track::system ? -7 : -8);
    }
    EXPECT_EQ(stats.failures, 0);
    EXPECT_EQ(stats.droppedPhrases, 0);
}
