// The parts that read a real store: attribution doubts, the cache and the walk guard on the
// archive's saves, the command-line report and the bundle on the builder's actor, and the store of
// dismissed findings under writers on several threads.

#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "foundation/Cancellation.h"
#include "health/AttributionDoubts.h"
#include "health/AuditDismissalStore.h"
#include "health/BackTestWalkGuard.h"
#include "health/RecognitionHealthCache.h"
#include "recognition/RecognitionHealthInputBuilder.h"
#include "recognition/SpeakerStore.h"
#include "recognition/VoiceprintAudit.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

// Runs the event loop until everything queued on `target` so far has run.
void drain(QObject &target)
{
    bool reached = false;
    QMetaObject::invokeMethod(&target, [&reached] { reached = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&reached] { return reached; }));
}

} // namespace

// ---- Attribution doubts -------------------------------------------------------------------------

TEST(AttributionDoubts, NamesThePersonALineSoundsLike)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s);
    Speaker boris = archive.speaker(u"Борис"_s);
    Speaker pair = archive.speaker(u"Пара"_s);
    MeetingBuilder builder(archive, u"Встреча"_s);
    for (int i = 0; i < 3; ++i)
        builder.line(i, i + 1, u"а"_s, anna, voiceAt(i));
    for (int i = 0; i < 3; ++i)
        builder.line(10 + i, 11 + i, u"б"_s, boris, voiceAt(90 + i));
    builder.line(20, 21, u"б?"_s, anna, voiceAt(88));       // Анна's line in Борис's voice
    builder.line(30, 31, u"п"_s, pair, voiceAt(45));
    builder.line(31, 32, u"п"_s, pair, voiceAt(89));        // only 2 lines: never tested or suggested
    builder.line(40, 41, u"без голоса"_s, anna);
    builder.line(42, 43, u"без человека"_s, std::nullopt, voiceAt(0));
    Meeting meeting = builder.build();
    archive.context().save();

    QList<Utterance> lines = meeting.utterances();
    QUuid doubtful;
    std::optional<Utterance> doubtfulLine;
    for (const Utterance &line : lines) {
        if (line.text() == u"б?"_s) {
            doubtful = line.id();
            doubtfulLine = line;
        }
    }
    ASSERT_TRUE(doubtfulLine);
    const QHash<QUuid, QString> doubts = AttributionDoubts::run(lines);
    EXPECT_EQ(doubts, (QHash<QUuid, QString>{{doubtful, u"Борис"_s}}));
    // Given twice, the line is named once.
    lines.append(*doubtfulLine);
    EXPECT_EQ(AttributionDoubts::run(lines).size(), 1);
    EXPECT_TRUE(AttributionDoubts::run({}).isEmpty());
}

TEST(AttributionDoubts, OnePersonOrLinesWithoutVoicesGiveNothing)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s);
    MeetingBuilder builder(archive, u"Встреча"_s);
    for (int i = 0; i < 4; ++i)
        builder.line(i, i + 1, u"а"_s, anna, voiceAt(i * 40));
    builder.line(10, 11, u"б"_s, std::nullopt, voiceAt(90));
    Meeting meeting = builder.build();
    archive.context().save();
    EXPECT_TRUE(AttributionDoubts::run(meeting.utterances()).isEmpty());
}

// ---- The audit's outlier --------------------------------------------------------------------------

TEST(VoiceprintAuditOutlier, IsNamedByItsStoredPosition)
{
    // An empty print before the outlier: removing print №4 (position 3) is what takes it out.
    const VoiceprintAudit::Report report = VoiceprintAudit::auditGallery(
        {{fixedUuid(1), u"Анна"_s, {{voiceAt(0), fixedUuid(11)}, {{}, fixedUuid(12)}, {voiceAt(2), fixedUuid(13)}, {voiceAt(90), fixedUuid(14)}}}});
    ASSERT_EQ(report.incoherences.size(), 1);
    ASSERT_TRUE(report.incoherences.first().outlier);
    EXPECT_EQ(report.incoherences.first().outlier->index, 3);
    EXPECT_EQ(report.incoherences.first().outlier->meetingID, fixedUuid(14));
}

// ---- Cache and walk guard -------------------------------------------------------------------------

TEST(RecognitionHealthCache, WhichSavesMoveWhichGeneration)
{
    ArchiveFixture archive;
    RecognitionHealthCache cache(&archive.container());
    RecognitionHealthBundle bundle;
    bundle.report.coveredMeetings = 3;
    cache.store(bundle, 7, cache.generation());
    ASSERT_EQ(cache.cachedBundle(7), bundle);
    EXPECT_EQ(cache.cachedBundle(8), std::nullopt);

    // Projects only: nothing moves. A speaker then raises the generation alone.
    archive.project(u"Проект"_s);
    archive.context().save();
    drain(archive.container());
    drain(cache);
    EXPECT_EQ(cache.generation(), 0);
    EXPECT_EQ(cache.cachedBundle(7), bundle);
    Speaker anna = archive.speaker(u"Анна"_s);
    archive.context().save();
    drain(archive.container());
    drain(cache);
    EXPECT_EQ(cache.generation(), 1);
    EXPECT_EQ(cache.utteranceGeneration(), 0);
    EXPECT_EQ(cache.cachedBundle(7), std::nullopt);

    // A line raises both.
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 5, u"раз"_s, anna, voiceAt(0)).build();
    archive.context().save();
    drain(archive.container());
    drain(cache);
    EXPECT_EQ(cache.generation(), 2);
    EXPECT_EQ(cache.utteranceGeneration(), 1);

    // A bundle built across a relevant save is not kept.
    const qint64 generation = cache.generation();
    anna.setName(u"Анна Б."_s);
    archive.context().save();
    ASSERT_TRUE(waitUntil([&] { return cache.generation() > generation; }));
    cache.store(bundle, 7, generation);
    EXPECT_EQ(cache.cachedBundle(7), std::nullopt);
    cache.store(bundle, 7, cache.generation());
    EXPECT_EQ(cache.cachedBundle(7), bundle);
}

TEST(BackTestWalkGuard, OnlyDeletionsOfWhatTheWalkReadsTripIt)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 5, u"раз"_s, anna, voiceAt(0)).build();
    Project project = archive.project(u"Проект"_s);
    archive.context().save();

    BackTestWalkGuard guard(archive.container());
    CancellationSource walk;
    guard.watch(walk);
    // Inserts and updates of meetings, and deletions of other records, do not trip it.
    MeetingBuilder(archive, u"Ещё"_s).build();
    meeting.setTitle(u"Новая"_s);
    archive.context().save();
    archive.context().remove(project);
    archive.context().save();
    drain(archive.container());
    EXPECT_FALSE(guard.isRequested());
    EXPECT_FALSE(walk.isCancelled());

    archive.context().remove(meeting);
    archive.context().save();
    ASSERT_TRUE(waitUntil([&] { return guard.isRequested(); }));
    EXPECT_TRUE(walk.isCancelled());

    guard.stopObserving();
    guard.stopObserving();
}

TEST(BackTestWalkGuard, ADeletionBeforeWatchCancelsAtWatch)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s);
    archive.context().save();

    BackTestWalkGuard guard(archive.container());
    archive.context().remove(anna);
    archive.context().save();
    ASSERT_TRUE(waitUntil([&] { return guard.isRequested(); }));
    CancellationSource walk;
    EXPECT_FALSE(walk.isCancelled());
    guard.watch(walk);
    EXPECT_TRUE(walk.isCancelled());

    // A guard that stopped observing is not tripped any more.
    BackTestWalkGuard stopped(archive.container());
    stopped.stopObserving();
    Speaker boris = archive.speaker(u"Борис"_s);
    archive.context().save();
    archive.context().remove(boris);
    archive.context().save();
    drain(archive.container());
    EXPECT_FALSE(stopped.isRequested());
}

// ---- Report and bundle from the store ----------------------------------------------------------------

namespace {

// Анна with prints of meetings 1 and 2, and a meeting in which her voice speaks 40 s.
void fillArchive(ArchiveFixture &archive)
{
    Meeting first = archive.meeting(u"Первая"_s, 1'700'000'000);
    Meeting second = archive.meeting(u"Вторая"_s, 1'700'100'000);
    Speaker anna = archive.speaker(u"Анна"_s, {{voiceAt(0), first.id()}, {voiceAt(2), second.id()}});
    MeetingBuilder(archive, u"Третья"_s).line(0, 40, u"раз"_s, anna, voiceAt(1)).build();
    archive.context().save();
}

} // namespace

TEST(RecognitionHealthReport, UsesTheSettingsAndRefusesAnUnreadableArchive)
{
    AppSettings::StoreOverride settings;
    ArchiveFixture archive;
    fillArchive(archive);
    const RecognitionHealth::Report report = RecognitionHealthInputBuilder::report(archive.context());
    EXPECT_EQ(report.coveredMeetings, 1);
    EXPECT_EQ(report.skippedMeetings, 2);
    ASSERT_EQ(report.verdicts.size(), 1);
    EXPECT_TRUE(report.verdicts.first().outcome.isRecognized());

    ASSERT_TRUE(archive.runSql(u"ALTER TABLE ZMEETING RENAME TO ZMEETING_AWAY"_s));
    // The gathering for the sheet reads what it can; the command's report fails.
    EXPECT_EQ(RecognitionHealthInputBuilder::inputs(archive.context()).coveredMeetings, 0);
    EXPECT_THROW(RecognitionHealthInputBuilder::report(archive.context()), Error);
}

TEST(RecognitionHealthBundle, BuiltOnTheActorAndStoppedByCancellation)
{
    AppSettings::StoreOverride settings;
    ArchiveFixture archive;
    fillArchive(archive);
    const RecognitionHealth::Inputs inputs = RecognitionHealthInputBuilder::inputs(archive.context());

    const RecognitionHealthBundle bundle = runSync(RecognitionHealthInputBuilder::bundle(archive.openAgain()));
    EXPECT_EQ(bundle.inputs, inputs);
    const RecognitionHealthBundle::Computed computed = RecognitionHealthBundle::build(inputs, std::nullopt, 0.30f, 0.08f);
    EXPECT_EQ(bundle.report, computed.report);
    EXPECT_EQ(bundle.impacts, computed.impacts);
    EXPECT_EQ(bundle.audit, SpeakerStore::auditNamedPeople(archive.context()));

    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(runSync(RecognitionHealthInputBuilder::bundle(archive.openAgain(), cancelled.token())), CancellationError);
}

// ---- Dismissals ---------------------------------------------------------------------------------

TEST(AuditDismissalStore, WritersOnSeveralThreadsLoseNothing)
{
    AppSettings::StoreOverride settings;
    const AuditDismissalStore dismissals{AppSettings::store()};
    constexpr int threads = 4;
    constexpr int keysEach = 50;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&dismissals, t] {
            for (int k = 0; k < keysEach; ++k)
                dismissals.dismiss(u"look:%1:%2"_s.arg(t).arg(k));
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    EXPECT_EQ(dismissals.dismissed().size(), threads * keysEach);
    dismissals.restore(u"look:0:0"_s);
    EXPECT_FALSE(dismissals.isDismissed(u"look:0:0"_s));
    EXPECT_TRUE(dismissals.isDismissed(u"look:3:49"_s));
}
