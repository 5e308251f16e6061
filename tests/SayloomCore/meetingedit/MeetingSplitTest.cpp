#include "ArchiveFixture.h"

#include "records/MeetingSplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

// One meeting of 20 s to be split at 10 s into halves of 10 s.
struct OneMeeting {
    ArchiveFixture archive;
    QUuid unrelatedMeeting = QUuid::createUuid();
    Speaker anna = archive.speaker(u"Анна"_s);
    Speaker boris = archive.speaker(u"Борис"_s);
    Speaker vera = archive.speaker(u"Вера"_s);
    Speaker gleb = archive.speaker(u"Глеб"_s);
    Project planning = archive.project(u"Планирование"_s);
    Project sales = archive.project(u"Продажи"_s);
    Meeting meeting = MeetingBuilder(archive, u"Планёрка"_s, 1'700'000'000, 60)
                          .line(0, 5, u"Доброе утро"_s, anna, voice(1))
                          .line(5, 12, u"Через точку"_s, boris)
                          .line(10, 11, u"Ровно"_s)
                          .line(12, 15, u"Продолжим"_s, anna, voice(1), u"Продолжим."_s)
                          .line(14, 18, u"Да"_s, vera, voice(2))
                          .line(20, 32, u"Мой отчёт"_s, boris, voice(3))
                          .line(30, 55, u"Длинный рассказ"_s, gleb, voice(4))
                          .bookmark(9.9)
                          .bookmark(10)
                          .bookmark(20)
                          .screenshot(3)
                          .screenshot(10)
                          .attachment(u"план.pdf"_s)
                          .project(planning)
                          .project(sales)
                          .scenarioResult(u"Итоги"_s)
                          .summary(u"Сводка"_s, true)
                          .log(u"журнал"_s)
                          .favorite()
                          .gate({{2, 5}, {9, 14}})
                          .roster(rosterOf(u"ktalk"_s, {{u"a"_s, 1, 4}, {u"b"_s, 8, 12}, {u"c"_s, 15, 18}}), 0)
                          .discardedSessions(4)
                          .source(u"Толк"_s, u"ru.ktalk"_s)
                          .imported(true, true)
                          .interrupted()
                          .build();

    OneMeeting()
    {
        anna.setVoiceprints({{voice(1), meeting.id()}});
        vera.setVoiceprints({{voice(5), unrelatedMeeting}, {voice(2), meeting.id()}});
        archive.context().save();
    }
};

} // namespace

TEST(MeetingSplit, SplittingAtAPoint)
{
    OneMeeting scene;
    ModelContext &context = scene.archive.context();
    int saves = 0;
    QObject::connect(&context, &ModelContext::didSave, &context, [&saves] { ++saves; });

    const std::optional<Meeting> made = MeetingSplit::split(scene.meeting, u"NEW-FOLDER"_s, context, 10, 10, 10);
    ASSERT_TRUE(made);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(context.hasChanges());

    // Read through a second connection: what the one save stored.
    auto stored = scene.archive.openAgain();
    ModelContext &reader = stored->mainContext();
    const Meeting head = *fetchById<Meeting>(reader, scene.meeting.id());
    const Meeting tail = *fetchById<Meeting>(reader, made->id());

    EXPECT_EQ(tail.title(), u"Планёрка (2)"_s);
    EXPECT_EQ(head.title(), u"Планёрка"_s);
    EXPECT_EQ(tail.startedAt(), Date(1'700'000'010));
    EXPECT_EQ(head.startedAt(), Date(1'700'000'000));
    EXPECT_EQ(tail.duration(), 10);
    EXPECT_EQ(head.duration(), 10);
    EXPECT_EQ(tail.processingState(), u"done"_s);
    EXPECT_EQ(tail.audioFolder(), u"NEW-FOLDER"_s);

    EXPECT_EQ(lineSummary(head), (QStringList{u"0–5 Доброе утро"_s, u"5–12 Через точку"_s}));
    EXPECT_EQ(lineSummary(tail), (QStringList{u"0–1 Ровно"_s, u"2–5 Продолжим"_s, u"4–8 Да"_s, u"10–22 Мой отчёт"_s,
                                              u"20–45 Длинный рассказ"_s}));
    EXPECT_EQ(offsetsOf(head.bookmarks()), QList<double>{9.9});
    EXPECT_EQ(offsetsOf(tail.bookmarks()), (QList<double>{0, 10}));
    EXPECT_EQ(offsetsOf(head.screenshots()), QList<double>{3});
    EXPECT_EQ(offsetsOf(tail.screenshots()), QList<double>{0});
    EXPECT_EQ(namesOf(head.attachments()), QStringList{u"план.pdf"_s});
    EXPECT_TRUE(tail.attachments().isEmpty());
    EXPECT_EQ(namesOf(tail.projects()), (QStringList{u"Планирование"_s, u"Продажи"_s}));
    EXPECT_EQ(namesOf(head.projects()), (QStringList{u"Планирование"_s, u"Продажи"_s}));

    EXPECT_FALSE(head.summary() || tail.summary());
    EXPECT_FALSE(head.summaryEditedByUser() || tail.summaryEditedByUser());
    EXPECT_TRUE(liveModels(head.scenarioResults()).isEmpty());
    EXPECT_EQ(head.recognitionLog(), u"журнал"_s);
    EXPECT_FALSE(tail.recognitionLog());
    EXPECT_TRUE(tail.isFavorite());
    EXPECT_EQ(tail.sourceApp(), u"Толк"_s);
    EXPECT_EQ(tail.sourceAppBundleID(), u"ru.ktalk"_s);
    EXPECT_TRUE(tail.importedMixedTrack() && tail.importedOwnerResolved());
    EXPECT_EQ(tail.importedSourceName(), u"запись.mp3"_s);
    EXPECT_EQ(head.importedSourceKey(), QString());
    EXPECT_EQ(tail.importedSourceKey(), QString());
    EXPECT_FALSE(head.recordingInterrupted() || head.recordingRecoverable());
    EXPECT_FALSE(tail.recordingInterrupted() || tail.recordingRecoverable());
    EXPECT_FALSE(tail.calendarEventData());

    EXPECT_EQ(head.micGate(), MicEchoGate({{2, 5}, {9, 10}}));
    EXPECT_EQ(tail.micGate(), MicEchoGate({{0, 4}}));
    EXPECT_EQ(CallRoster::decode(head.callRosterData())->intervals,
              (QList<CallRoster::Interval>{{u"a"_s, 1, 4, true, false}, {u"b"_s, 8, 10, true, false}}));
    EXPECT_EQ(CallRoster::decode(tail.callRosterData())->intervals,
              (QList<CallRoster::Interval>{{u"b"_s, 0, 2, true, false}, {u"c"_s, 5, 8, true, false}}));
    EXPECT_EQ(tail.callRosterService(), u"ktalk"_s);
    EXPECT_EQ(head.callRosterService(), u"ktalk"_s);
    EXPECT_EQ(tail.callRosterDiscardedSessions(), 4);

    EXPECT_EQ(namesOf(head.participantSpeakers()), (QStringList{u"Анна"_s, u"Борис"_s}));
    EXPECT_EQ(namesOf(tail.participantSpeakers()), (QStringList{u"Анна"_s, u"Борис"_s, u"Вера"_s, u"Глеб"_s}));
    EXPECT_FALSE(head.hasImproved());
    EXPECT_TRUE(tail.hasImproved());

    const QUuid headID = head.id(), tailID = tail.id();
    // Anna speaks on both sides and had a print from the meeting: one per side.
    EXPECT_EQ(printSources(*fetchById<Speaker>(reader, scene.anna.id())), (QList<std::optional<QUuid>>{headID, tailID}));
    // Vera's lines all moved: the head's print goes, a tail print comes despite her 4 s.
    EXPECT_EQ(printSources(*fetchById<Speaker>(reader, scene.vera.id())),
              (QList<std::optional<QUuid>>{scene.unrelatedMeeting, tailID}));
    // Boris had no print and speaks 12 s with embeddings in the tail: none.
    EXPECT_TRUE(fetchById<Speaker>(reader, scene.boris.id())->voiceprints().isEmpty());
    // Gleb had no print and speaks 25 s in the tail: learned.
    const Speaker gleb = *fetchById<Speaker>(reader, scene.gleb.id());
    EXPECT_EQ(printSources(gleb), (QList<std::optional<QUuid>>{tailID}));
    EXPECT_EQ(gleb.voiceprints().first().embedding, voice(4));
}

TEST(MeetingSplit, PointsThatAreNotAboveZeroChangeNothing)
{
    OneMeeting scene;
    const QStringList before = scene.archive.storeRows();
    for (double at : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(MeetingSplit::split(scene.meeting, u"F"_s, scene.archive.context(), at, 1, 1));
    EXPECT_FALSE(scene.archive.context().hasChanges());
    EXPECT_EQ(scene.archive.storeRows(), before);
}

TEST(MeetingSplit, UnsafeFolderNameIsRefusedBeforeAnyChange)
{
    OneMeeting scene;
    const QStringList before = scene.archive.storeRows();
    EXPECT_THROW(MeetingSplit::split(scene.meeting, u"../elsewhere"_s, scene.archive.context(), 10, 10, 10), RecordError);
    EXPECT_FALSE(scene.archive.context().hasChanges());
    EXPECT_EQ(scene.archive.storeRows(), before);
}

TEST(MeetingSplit, NegativeTailLengthAndEdgesOfTheCut)
{
    ArchiveFixture archive;
    Meeting meeting = MeetingBuilder(archive, u"Встреча (2)"_s)
                          .line(0, 4, u"раньше"_s)
                          .line(std::numeric_limits<double>::quiet_NaN(), 1, u"без времени"_s)
                          .gate({{0, 30}})
                          .roster(rosterOf(u"ktalk"_s, {{u"a"_s, 1, 3}}))
                          .build();
    archive.context().save();
    const std::optional<Meeting> tail = MeetingSplit::split(meeting, u"F"_s, archive.context(), 5, -2, -1);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->title(), u"Встреча (2) (2)"_s);
    EXPECT_EQ(tail->duration(), 0);
    EXPECT_EQ(meeting.duration(), 0);
    // A gate cut to nothing is stored as an empty gate, not as none.
    EXPECT_EQ(tail->micGateData(), QByteArray("[]"));
    EXPECT_EQ(meeting.micGate(), MicEchoGate({{0, 5}}));
    // Every stretch ended before the point: the tail has no roster.
    EXPECT_FALSE(tail->callRosterData());
    EXPECT_EQ(tail->callRosterService(), QString());
    EXPECT_TRUE(meeting.callRosterData());
    // Nothing starts after the point: the new meeting has no lines and no participants.
    EXPECT_TRUE(lineSummary(*tail).isEmpty());
    EXPECT_EQ(lineSummary(meeting).size(), 2);
    EXPECT_TRUE(tail->participantSpeakers().isEmpty());
    EXPECT_FALSE(tail->hasImproved());
}

TEST(MeetingSplit, LinksOnlyProjectsThatAreStillInTheStore)
{
    OneMeeting scene;
    // Another context deletes a project; this context learns of it through the save.
    {
        std::unique_ptr<ModelContext> other = scene.archive.container().makeContext();
        other->remove(*fetchById<Project>(*other, scene.sales.id()));
        other->save();
    }
    ModelContext &context = scene.archive.context();
    const std::optional<Meeting> tail = MeetingSplit::split(scene.meeting, u"F"_s, context, 10, 10, 10);
    ASSERT_TRUE(tail);
    EXPECT_EQ(namesOf(tail->projects()), QStringList{u"Планирование"_s});
    auto stored = scene.archive.openAgain();
    EXPECT_EQ(namesOf(fetchById<Meeting>(stored->mainContext(), tail->id())->projects()), QStringList{u"Планирование"_s});
}

TEST(MeetingSplit, NoGateAndNoUsableRosterStayAsTheyWere)
{
    ArchiveFixture archive;
    CallRoster future = rosterOf(u"ktalk"_s, {{u"a"_s, 1, 30}});
    future.version = 2;
    Meeting meeting = MeetingBuilder(archive, u"М"_s).roster(future).line(1, 2, u"а"_s).line(12, 13, u"б"_s).build();
    const std::optional<QByteArray> rosterBytes = meeting.callRosterData();
    archive.context().save();
    const std::optional<Meeting> tail = MeetingSplit::split(meeting, u"F"_s, archive.context(), 10, 10, 10);
    ASSERT_TRUE(tail);
    EXPECT_FALSE(meeting.micGateData());
    EXPECT_FALSE(tail->micGateData());
    EXPECT_EQ(meeting.callRosterData(), rosterBytes);
    EXPECT_EQ(meeting.callRosterService(), u"ktalk"_s);
    EXPECT_FALSE(tail->callRosterData());
    EXPECT_EQ(tail->callRosterService(), QString());
}

// Failures use the store's real failure paths on the real file.

TEST(MeetingSplitFailure, ASaveFailingHalfWayLeavesTheStoreExactlyAsBefore)
{
    OneMeeting scene;
    ModelContext &context = scene.archive.context();
    const QStringList before = scene.archive.storeRows();
    const QStringList lines = lineSummary(scene.meeting);
    const QList<Voiceprint> veraPrints = scene.vera.voiceprints();
    scene.archive.runSql(u"CREATE TRIGGER refuse BEFORE UPDATE ON ZUTTERANCE WHEN NEW.ZTEXT = 'Длинный рассказ' "
                         u"BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    std::optional<Meeting> tail;
    try {
        tail = MeetingSplit::split(scene.meeting, u"F"_s, context, 10, 10, 10);
        FAIL() << "the split should fail";
    } catch (const MeetingSplit::Error &error) {
        EXPECT_EQ(error.kind(), MeetingSplit::Error::Case::SaveFailed);
        EXPECT_FALSE(error.message().isEmpty());
    }
    scene.archive.runSql(u"DROP TRIGGER refuse"_s);
    EXPECT_EQ(scene.archive.storeRows(), before);

    EXPECT_FALSE(context.hasChanges());
    FetchDescriptor<Meeting> all;
    EXPECT_EQ(context.fetchCount(all), 1);
    EXPECT_EQ(lineSummary(scene.meeting), lines);
    EXPECT_EQ(scene.meeting.summary(), u"Сводка"_s);
    EXPECT_EQ(scene.meeting.micGate(), MicEchoGate({{2, 5}, {9, 14}}));
    EXPECT_EQ(scene.vera.voiceprints(), veraPrints);
    EXPECT_EQ(scene.planning.meetings().size(), 1);
}

TEST(MeetingSplitFailure, UnreadableLinesStopBeforeAnyChange)
{
    OneMeeting scene;
    ModelContext &context = scene.archive.context();
    const QStringList before = scene.archive.storeRows();
    scene.archive.runSql(u"ALTER TABLE ZUTTERANCE RENAME TO ZUTTERANCE_AWAY"_s);
    try {
        MeetingSplit::split(scene.meeting, u"F"_s, context, 10, 10, 10);
        FAIL() << "the split should fail";
    } catch (const MeetingSplit::Error &error) {
        EXPECT_EQ(error.kind(), MeetingSplit::Error::Case::LinesUnreadable);
    }
    scene.archive.runSql(u"ALTER TABLE ZUTTERANCE_AWAY RENAME TO ZUTTERANCE"_s);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(scene.archive.storeRows(), before);
}
