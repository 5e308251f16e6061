#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "capture/RecordingLifecycleLog.h"
#include "health/PipelineDiagnostics.h"
#include "pipeline/TrackChecks.h"
#include "pipeline/TranscriptionRunCallbacks.h"
#include "pipeline/TranscriptionRunUtilities.h"
#include "pipeline/VoiceGrouping.h"
#include "recognition/SpeakerStore.h"
#include "settings/AppSettings.h"
#include "roster/CallRosterHints.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// Spans of one diarizer speaker: `count` spans of `length` seconds every `every` seconds from `from`.
QList<DiarizedSpan> spansOf(const QString &speaker, const QList<float> &embedding, double from, int count,
                            double length, double every)
{
    QList<DiarizedSpan> spans;
    for (int i = 0; i < count; ++i)
        spans.append({from + i * every, from + i * every + length, speaker, embedding});
    return spans;
}

QStringList lineStarts(const PipelineDiagnostics &diagnostics)
{
    QStringList starts;
    for (const QString &line : diagnostics.lines())
        starts.append(line.section(u'\n', 0, 0));
    return starts;
}

// A store and settings of their own for each test.
class Stages : public ::testing::Test {
protected:
    AppSettings::StoreOverride settings;
    QTemporaryDir data;
    ArchiveFixture archive;
    PipelineDiagnostics diagnostics;

    void SetUp() override { AppSettings::StorageLocation::setCustomDataDirectory(data.path()); }
    void TearDown() override { AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt); }

    VoiceGroupingInput input(QList<DiarizedSpan> spans, DiarizerEngine engine = DiarizerEngine::offline)
    {
        VoiceGroupingInput input;
        input.spans = std::move(spans);
        input.engine = engine;
        input.diarizationStart = Date::now();
        return input;
    }
};

} // namespace

TEST(TrackChecks, LengthsAndGapsMarkTruncatedTracks)
{
    struct Case {
        const char *name;
        std::optional<double> mic, system;
        double call, gap;
        bool micTruncated, systemTruncated;
        QStringList lines;
    };
    const QString micWarning = u"  ⚠️ дорожка микрофона короткая (%1 против %2 у собеседников) — запись микрофона, "
                               u"вероятно, оборвалась."_s;
    const QString systemWarning = u"  ⚠️ дорожка собеседников короткая (%1 против %2 длительности звонка) — запись "
                                  u"системного звука, вероятно, оборвалась."_s;
    const QString outage = u"  ⚠️ дорожка собеседников прерывалась на %1 — на это время в ней тишина (запись "
                           u"системного звука падала и была перезапущена)."_s;
    const Case cases[] = {
        {"short call", 1.0, 25.0, 25, 12, false, true, {outage.arg(u"12.0 с"_s)}},
        {"short call without outage", 1.0, 25.0, 25, 0, false, false, {}},
        {"microphone of 5 s in 100", 5.0, 100.0, 100, 0, true, false, {micWarning.arg(u"5.0 с"_s, u"100.0 с"_s)}},
        {"microphone of 10 s in 100", 10.0, 100.0, 100, 0, false, false, {}},
        {"microphone without duration", std::nullopt, 100.0, 100, 0, true, false,
         {micWarning.arg(u"нет"_s, u"100.0 с"_s)}},
        {"system of 40 s in 100", 100.0, 40.0, 100, 0, false, true, {systemWarning.arg(u"40.0 с"_s, u"100.0 с"_s)}},
        {"system of 60 s in 100", 100.0, 60.0, 100, 0, false, false, {}},
        {"system without duration", 100.0, std::nullopt, 100, 0, false, true,
         {systemWarning.arg(u"нет"_s, u"100.0 с"_s)}},
        {"outage of 12 s", 100.0, 100.0, 100, 12, false, true, {outage.arg(u"12.0 с"_s)}},
        {"outage of 4 s", 100.0, 100.0, 100, 4, false, false, {outage.arg(u"4.0 с"_s)}},
    };
    for (const Case &c : cases) {
        const TrackChecks::Lengths lengths = TrackChecks::checkLengths(c.mic, c.system, c.call, c.gap);
        EXPECT_EQ(lengths.micTruncated, c.micTruncated) << c.name;
        EXPECT_EQ(lengths.systemTruncated, c.systemTruncated) << c.name;
        EXPECT_EQ(lengths.lines, c.lines) << c.name;
    }
}

TEST(TrackChecks, EmptyMeetingRuleDeletesOnlyWhatNothingKeeps)
{
    const QString deleting = u"Обе дорожки без речи — встреча пуста, удаляю (автоудаление пустых встреч)."_s;
    const QString diskLine = u"Обе дорожки без речи, НО во время записи звук не сохранялся на диск — встреча сохранена "
                             u"как свидетельство сбоя, а не удалена."_s;
    const QString gapLine = u"Обе дорожки без речи, НО захват системного звука падал на 10.0 с — встреча сохранена как "
                            u"свидетельство сбоя, а не удалена."_s;
    using Facts = TrackChecks::EmptyMeetingFacts;
    auto facts = [](auto change) {
        Facts f;
        f.micSilent = true;
        f.systemSilent = true;
        change(f);
        return f;
    };
    struct Case {
        const char *name;
        Facts facts;
        bool deletes;
        QStringList lines;
    };
    const Case cases[] = {
        {"both silent", facts([](Facts &) {}), true, {deleting}},
        {"a bookmark", facts([](Facts &f) { f.hasUserContent = true; }), false, {}},
        {"setting off", facts([](Facts &f) { f.deleteJunkMeetings = false; }), false, {}},
        {"re-recognition", facts([](Facts &f) { f.isReprocess = true; }), false, {}},
        {"imported mixed track", facts([](Facts &f) { f.importedMixedTrack = true; }), false, {}},
        {"failed disk write", facts([](Facts &f) { f.diskWriteFailed = true; }), false, {diskLine}},
        {"outage of exactly 10 s", facts([](Facts &f) { f.systemGapSeconds = 10; }), false, {gapLine}},
        {"an unreadable microphone is not silence", facts([](Facts &f) { f.micSilent = false; }), false, {}},
        {"sound in the system track", facts([](Facts &f) { f.systemSilent = false; }), false, {}},
    };
    for (const Case &c : cases) {
        const TrackChecks::EmptyMeetingDecision decision = TrackChecks::emptyMeetingDecision(c.facts);
        EXPECT_EQ(decision.deleteMeeting, c.deletes) << c.name;
        EXPECT_EQ(decision.lines, c.lines) << c.name;
    }
}

TEST(TrackChecks, SkipLinesNameAnUnreadableTrackWithItsReason)
{
    EXPECT_EQ(TrackChecks::micSkipLine(false, std::nullopt), u"Микрофонной дорожки нет."_s);
    EXPECT_EQ(TrackChecks::micSkipLine(true, TrackProbe::Answer::silent()),
              u"Микрофон («Я»): нет пригодной речи (тишина или дорожка не декодируется) — расшифровка пропущена."_s);
    EXPECT_EQ(TrackChecks::micSkipLine(true, TrackProbe::Answer::unreadable(u"файл не открывается"_s)),
              u"Микрофон («Я»): дорожка не читается (файл не открывается) — расшифровка пропущена."_s);
    EXPECT_EQ(TrackChecks::systemSkipLine(false, std::nullopt),
              u"Дорожки собеседников нет — участников распознавать не из чего."_s);
    EXPECT_EQ(TrackChecks::systemSkipLine(true, TrackProbe::Answer::unreadable(u"файла нет"_s)),
              u"Дорожка собеседников: дорожка не читается (файла нет) — диаризация и расшифровка пропущены."_s);
}

TEST(TranscriptionRunUtilities, TracksDescriptionAndLinesBySpeakerName)
{
    QTemporaryDir folder;
    const QString system = writeSparseFile(folder.filePath(u"system.m4a"_s), 3'145'728);
    EXPECT_EQ(TranscriptionRunUtilities::tracksDescription(std::nullopt, system),
              u"микрофон нет, собеседники есть (3.0 МБ)"_s);
    EXPECT_EQ(TranscriptionRunUtilities::tracksDescription(folder.filePath(u"mic.m4a"_s), std::nullopt),
              u"микрофон есть (?), собеседники нет"_s);

    ArchiveFixture archive;
    const Speaker anna = archive.speaker(u"Анна"_s);
    const QList<Utterance> lines{Utterance(QUuid::createUuid(), 0, 1, u"а"_s),
                                 Utterance(QUuid::createUuid(), 1, 2, u"б"_s, std::nullopt, anna),
                                 Utterance(QUuid::createUuid(), 2, 3, u"в"_s)};
    const auto byName = TranscriptionRunUtilities::utterancesBySpeakerName(lines);
    ASSERT_EQ(byName.value(u"?"_s).size(), 2);
    EXPECT_EQ(byName.value(u"?"_s)[1].text(), u"в"_s);
    EXPECT_EQ(byName.value(u"Анна"_s).size(), 1);
}

TEST(TranscriptionRunCallbacks, ListFunctions)
{
    EXPECT_EQ(TranscriptionRunCallbacks::renameLabels({u"A"_s, u"B"_s, u"A"_s}, {{u"A"_s, u"C"_s}}),
              (QList<QString>{u"C"_s, u"B"_s, u"C"_s}));
    const QList<DiarizedSpan> spans{{0, 1, u"a"_s, {}}, {1, 2, u"b"_s, {1}}, {2, 3, u"c"_s, {}}};
    const QList<DiarizedSpan> empty = TranscriptionRunCallbacks::spansWithoutEmbedding(spans);
    ASSERT_EQ(empty.size(), 2);
    EXPECT_EQ(empty[1].speakerId, u"c"_s);

    ArchiveFixture archive;
    const Speaker owner = archive.speaker(u"Я"_s);
    const QList<Utterance> lines =
        TranscriptionRunCallbacks::ownerUtterances({{0.5, 1.5, u"привет"_s}, {2, 3, u"пока"_s}}, owner);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].text(), u"привет"_s);
    EXPECT_EQ(lines[1].start(), 2);
    EXPECT_EQ(lines[1].speaker()->id(), owner.id());
    EXPECT_NE(lines[0].id(), lines[1].id());
    EXPECT_FALSE(lines[0].embedding());
}

TEST_F(Stages, ClusteringThresholdPerEngineAndSetting)
{
    EXPECT_EQ(VoiceGrouping::clusteringThreshold(DiarizerEngine::nemotron, true), 0.4f);
    EXPECT_EQ(VoiceGrouping::clusteringThreshold(DiarizerEngine::nemotron, false), 0.4f);
    EXPECT_EQ(VoiceGrouping::clusteringThreshold(DiarizerEngine::offline, true), 0.34f);
    EXPECT_EQ(VoiceGrouping::clusteringThreshold(DiarizerEngine::pyannote, false), 0.4f);

    // Two speakers 0.37 apart: one voice under 0.4, two under 0.34.
    const double degrees = std::acos(1.0 - 0.37) * 180.0 / M_PI;
    const QList<DiarizedSpan> spans =
        spansOf(u"a"_s, voiceAt(0), 0, 3, 5, 10) + spansOf(u"b"_s, voiceAt(degrees), 40, 3, 5, 10);
    for (const auto &[engine, voices] : {std::pair{DiarizerEngine::offline, 2}, std::pair{DiarizerEngine::nemotron, 1}}) {
        PipelineDiagnostics log;
        const std::optional<VoiceGroups> groups = VoiceGrouping::groupVoices(input(spans, engine), archive.context(), log);
        ASSERT_TRUE(groups);
        EXPECT_EQ(groups->clustering.canonicalSpeakers().size(), voices);
        EXPECT_TRUE(log.lines()[1].startsWith(engine == DiarizerEngine::nemotron ? u"Слияние голосов (порог 0.4)"_s
                                                                                 : u"Слияние голосов (порог 0.34)"_s))
            << log.lines()[1].toStdString();
    }
}

TEST_F(Stages, SummaryTurnsAndTheLinesOfAGroupingWithoutRoster)
{
    // One voice: spans 1.9 s apart join, 2.1 s apart do not; one span without embedding.
    QList<DiarizedSpan> spans{{0, 3, u"a"_s, voiceAt(0)}, {4.9, 6, u"a"_s, voiceAt(0)}, {8.1, 9, u"a"_s, {}}};
    const std::optional<VoiceGroups> groups = VoiceGrouping::groupVoices(input(spans), archive.context(), diagnostics);
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->turns.size(), 2);
    EXPECT_EQ(groups->turns[0].start, 0);
    EXPECT_EQ(groups->turns[0].end, 6);
    EXPECT_EQ(groups->turns[1].start, 8.1);
    EXPECT_EQ(groups->voiceLabels, (QList<QString>{u"a"_s, u"a"_s, u"a"_s}));
    EXPECT_TRUE(groups->shardMerges.isEmpty());
    const QStringList starts = lineStarts(diagnostics);
    ASSERT_EQ(starts.size(), 4) << diagnostics.text().toStdString();
    EXPECT_TRUE(starts[0].startsWith(u"Диаризация: 3 спанов, речи 5.0 с, пустых эмбеддингов 1, за "_s));
    EXPECT_TRUE(starts[1].startsWith(u"Слияние голосов (порог 0.34): сырых 1 → итоговых 1"_s));
    EXPECT_EQ(starts[2], u"Ходов для пословной расшифровки: 2"_s);
    EXPECT_EQ(starts[3], u"Знакомые голоса в базе (0): <нет>"_s);
    EXPECT_FALSE(groups->hooks.shared->numberNewNames);
}

TEST_F(Stages, NoSpansSayWhy)
{
    EXPECT_FALSE(VoiceGrouping::groupVoices(input({}), archive.context(), diagnostics));
    VoiceGroupingInput echoed = input({});
    echoed.echoRemovedEverySpan = true;
    EXPECT_FALSE(VoiceGrouping::groupVoices(echoed, archive.context(), diagnostics));
    ASSERT_EQ(diagnostics.lines().size(), 4);
    EXPECT_EQ(diagnostics.lines()[1], u"  ⚠️ диаризация не выделила речь собеседников."_s);
    EXPECT_EQ(diagnostics.lines()[3], u"  все спаны собеседников оказались эхом «Я» — реплик собеседников не будет."_s);
}

TEST_F(Stages, ShardOfAnotherKnownPersonIsVetoedAndAStrangerShardJoins)
{
    // The host speaks 90 s, the shard 10 s, and the call app shows one participant all along. (Kept
    // from micro-cluster absorption, which would fold the shard in by itself.)
    AppSettings::store().setBool(AppSettings::absorbMicroClustersKey, false);
    const QList<DiarizedSpan> spans =
        spansOf(u"host"_s, voiceAt(0), 0, 10, 9, 10) + spansOf(u"shard"_s, voiceAt(90), 100, 2, 5, 5);
    VoiceGroupingInput grouping = input(spans);
    CallRoster roster = rosterOf(u"ktalk"_s, {{u"H"_s, 0, 110}});
    roster.participants[0].name = u"Иван Петров"_s;
    roster.intervals[0].active = true;   // marked as speaking all along
    grouping.roster = roster;

    {
        PipelineDiagnostics log;
        const std::optional<VoiceGroups> groups = VoiceGrouping::groupVoices(grouping, archive.context(), log);
        ASSERT_TRUE(groups);
        EXPECT_EQ(groups->shardMerges, (QMap<QString, QString>{{u"shard"_s, u"host"_s}}));
        EXPECT_EQ(groups->voiceLabels.count(u"host"_s), 12);
        EXPECT_TRUE(log.lines().contains(
            u"Голос shard (10 с) → осколок голоса host (90 с) по Толку — присоединён, голос хоста не тронут"_s))
            << log.text().toStdString();
        EXPECT_FALSE(groups->hooks.input->voices.contains(u"shard"_s));
    }

    // The shard sounds like Пётр, whom the call app does not name.
    archive.speaker(u"Пётр"_s, {{voiceAt(90), std::nullopt}, {voiceAt(91), std::nullopt}});
    archive.speaker(u"Ольга"_s, {{voiceAt(0, 2, 3), std::nullopt}, {voiceAt(2, 2, 3), std::nullopt}});
    PipelineDiagnostics log;
    const std::optional<VoiceGroups> groups = VoiceGrouping::groupVoices(grouping, archive.context(), log);
    ASSERT_TRUE(groups);
    EXPECT_TRUE(groups->shardMerges.isEmpty());
    ASSERT_EQ(groups->shardRefusals.size(), 1);
    EXPECT_TRUE(log.lines().contains(
        u"Голос shard: Dodo зовёт его «Иван Петров», но голос узнаёт Пётр — к голосу того же имени НЕ присоединён"_s))
        << log.text().toStdString();
    EXPECT_TRUE(log.lines().contains(u"Ре-split слитых кластеров: нечего разделять."_s));
    EXPECT_TRUE(log.lines().last().startsWith(u"Знакомые голоса в базе (2): "_s));
    EXPECT_TRUE(log.lines().last().contains(u"Пётр[2×отпеч.]"_s));
    EXPECT_TRUE(groups->hooks.shared->numberNewNames);
    EXPECT_EQ(groups->hooks.shared->personNames, (QStringList{u"Пётр"_s, u"Ольга"_s}));

    // Switched off, the roster merges nothing.
    AppSettings::store().setBool(u"sayloom.talkAbsorbsShards"_s, false);
    grouping.talkAbsorbsShards = false;
    PipelineDiagnostics quiet;
    const std::optional<VoiceGroups> untouched = VoiceGrouping::groupVoices(grouping, archive.context(), quiet);
    ASSERT_TRUE(untouched);
    EXPECT_TRUE(untouched->shardMerges.isEmpty());
    EXPECT_TRUE(untouched->shardRefusals.isEmpty());
}

TEST_F(Stages, ResplitStageNeedsKnownVoicesAndLogsEverySplit)
{
    // One diarized speaker that is two people: 10 spans of Анна, then 8 of a stranger.
    const QList<DiarizedSpan> spans =
        spansOf(u"x"_s, voiceAt(0), 0, 10, 2, 3) + spansOf(u"x"_s, voiceAt(80), 30, 8, 2, 3);
    const QMap<QString, QString> canonical{{u"x"_s, u"x"_s}};
    const QMap<QString, QList<float>> centroids{{u"x"_s, voiceAt(30)}};

    ClusterResplit::Result result =
        VoiceGrouping::runClusterResplit(spans, canonical, centroids, diagnostics, archive.context());
    EXPECT_TRUE(result.splits.isEmpty());
    EXPECT_EQ(result.canonical, QList<QString>(18, u"x"_s));
    EXPECT_TRUE(diagnostics.lines().isEmpty()) << "no known voices: nothing to log";

    archive.speaker(u"Анна"_s, {{voiceAt(0), std::nullopt}});
    archive.speaker(u"Ольга"_s, {{voiceAt(0, 2, 3), std::nullopt}});
    result = VoiceGrouping::runClusterResplit(spans, canonical, centroids, diagnostics, archive.context());
    ASSERT_EQ(result.splits.size(), 1);
    EXPECT_EQ(result.canonical.count(u"x#1"_s), 8);
    ASSERT_EQ(diagnostics.lines().size(), 1);
    EXPECT_TRUE(diagnostics.lines()[0].startsWith(
        u"  🔀 кластер x: отделён 8 спанов → голос НЕ опознан, станет новым «Собеседником» (расхождение "_s))
        << diagnostics.lines()[0].toStdString();

    // The standard policy does not split a stranger off a known voice.
    AppSettings::store().setBool(AppSettings::wideClusterResplitKey, false);
    EXPECT_EQ(VoiceGrouping::resplitPolicy(), ClusterResplit::Policy::standard());
    result = VoiceGrouping::runClusterResplit(spans, canonical, centroids, diagnostics, archive.context());
    EXPECT_TRUE(result.splits.isEmpty());
    EXPECT_EQ(diagnostics.lines().last(), u"Ре-split слитых кластеров: нечего разделять."_s);

    // Switched off: nothing is asked and nothing logged.
    AppSettings::store().setBool(AppSettings::resplitMergedClustersKey, false);
    const qsizetype before = diagnostics.lines().size();
    result = VoiceGrouping::runClusterResplit(spans, canonical, centroids, diagnostics, archive.context());
    EXPECT_TRUE(result.splits.isEmpty());
    EXPECT_EQ(diagnostics.lines().size(), before);
}

TEST_F(Stages, ResplitWithoutEmbeddingsBuildsItsGalleryAt256)
{
    archive.speaker(u"Анна"_s, {{QList<float>(256, 0.5f), std::nullopt}});
    const QList<DiarizedSpan> spans = spansOf(u"x"_s, {}, 0, 20, 1, 2);
    const ClusterResplit::Result result =
        VoiceGrouping::runClusterResplit(spans, {}, {}, diagnostics, archive.context());
    EXPECT_TRUE(result.splits.isEmpty());
    EXPECT_EQ(diagnostics.lines(), QStringList{u"Ре-split слитых кластеров: нечего разделять."_s});
}

TEST(VoiceGroupingStatistics, JudgeStatisticsComeFromTheSpansOfEachVoice)
{
    const QList<DiarizedSpan> spans{{0, 2, u"a"_s, voiceAt(0)}, {2, 5, u"b"_s, voiceAt(10)}, {5, 6, u"a"_s, {}}};
    const QMap<QString, QList<float>> centroids{{u"v"_s, voiceAt(0)}, {u"lonely"_s, voiceAt(50)}};
    const auto stats = VoiceGrouping::judgeStatistics(spans, {u"v"_s, u"v"_s, u"v"_s}, centroids);
    ASSERT_EQ(stats.size(), 2);
    // The span without embedding does not count; the two others do, with their lengths.
    EXPECT_EQ(stats.value(u"v"_s).spans, 2);
    EXPECT_DOUBLE_EQ(stats.value(u"v"_s).seconds, 5.0);
    EXPECT_GT(stats.value(u"v"_s).spread, 0.0);
    EXPECT_EQ(stats.value(u"lonely"_s).spans, 0);
}

TEST_F(Stages, AStoreThatCannotBeReadIsNotTakenForAnEmptyArchiveOrADeletedMeeting)
{
    const Meeting meeting = archive.meeting(u"Созвон"_s, 1'772'746'200);
    archive.context().save();
    QStringList lifecycle;
    RecordingLifecycleLog::setWriter([&lifecycle](const QString &line) { lifecycle.append(line); });
    EXPECT_FALSE(TranscriptionRunUtilities::meetingWasDeleted(meeting.id(), archive.context(), ProgressChannel::reprocess));
    EXPECT_TRUE(TranscriptionRunUtilities::meetingWasDeleted(QUuid::createUuid(), archive.context(),
                                                             ProgressChannel::reprocess));
    ASSERT_EQ(lifecycle.size(), 1);
    EXPECT_TRUE(lifecycle[0].endsWith(u" удалена во время обработки (канал reprocess)"_s));

    ASSERT_TRUE(archive.runSql(u"DROP TABLE ZMEETING"_s));
    ASSERT_TRUE(archive.runSql(u"DROP TABLE ZSPEAKER"_s));
    EXPECT_THROW(TranscriptionRunUtilities::meetingWasDeleted(meeting.id(), archive.context(), ProgressChannel::recording),
                 Error);
    EXPECT_EQ(lifecycle.size(), 1);
    const QList<DiarizedSpan> spans = spansOf(u"a"_s, voiceAt(0), 0, 3, 5, 10);
    EXPECT_THROW(VoiceGrouping::groupVoices(input(spans), archive.context(), diagnostics), std::exception);
    RecordingLifecycleLog::setWriter({});
}

TEST_F(Stages, ShardVetoNeedsACentroidAndAnotherName)
{
    archive.speaker(u"Пётр Сидоров"_s, {{voiceAt(90), std::nullopt}});
    archive.speaker(u"Ольга"_s, {{voiceAt(0, 2, 3), std::nullopt}});
    const QList<StoreLookups::KnownVoice> known = StoreLookups::fetchKnownVoices(archive.context());
    TranscriptionRunCallbacks::ShardVeto veto({{u"s"_s, voiceAt(90)}}, known, true, {});
    EXPECT_FALSE(veto(u"missing"_s, u"Иван Петров"_s));
    EXPECT_FALSE(veto(u"s"_s, u"Пётр Сидоров"_s));
    EXPECT_TRUE(veto(u"s"_s, u"Иван Петров"_s));
    EXPECT_EQ(veto.refusals(),
              (QList<TranscriptionRunCallbacks::ShardRefusal>{{u"s"_s, u"Иван Петров"_s, u"Пётр Сидоров"_s}}));
}

TEST(TranscriptionRunCallbacks, NoMicrophoneTrackGivesNoNearEchoVerdict)
{
    const MicEchoPass::Confirmation confirm = TranscriptionRunCallbacks::nearEchoTask(std::nullopt, u"/нет/system.m4a"_s);
    QList<EchoDedup::WindowVerdict> windows(1);
    EXPECT_FALSE(runSync(confirm(windows)));
}
