#include "ArchiveFixture.h"

#include "records/MeetingMerge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

qint64 chatsAbout(ModelContext &context, const QUuid &meetingID)
{
    FetchDescriptor<Conversation> chats;
    chats.predicate = Predicate::equal(u"scopeRaw"_s, Conversation::scopeKey(Conversation::Scope::meeting(meetingID)));
    return context.fetchCount(chats);
}

// Three meetings cut from one call: segment lengths 600, 300 and 200 s.
struct ThreeMeetings {
    ArchiveFixture archive;
    QUuid unrelatedMeeting = QUuid::createUuid();
    Speaker anna = archive.speaker(u"Анна"_s);
    Speaker boris = archive.speaker(u"Борис"_s);
    Speaker vera = archive.speaker(u"Вера"_s);
    Speaker gleb = archive.speaker(u"Глеб"_s);
    Project planning = archive.project(u"Планирование"_s);
    Project sales = archive.project(u"Продажи"_s);
    int dimension;
    QList<double> lengths{600, 300, 200};
    Meeting first;
    Meeting second;
    Meeting third;

    explicit ThreeMeetings(int vectorSize = 8)
        : dimension(vectorSize), first(makeFirst()), second(makeSecond()), third(makeThird())
    {
        anna.setVoiceprints({{voice(3, dimension), second.id()}});
        gleb.setVoiceprints({{voice(4, dimension), unrelatedMeeting}, {voice(5, dimension), second.id()}});
        archive.context().save();
    }

    Meeting makeFirst()
    {
        return MeetingBuilder(archive, u"Созвон"_s)
                    .line(0, 10, u"Начнём"_s, boris, voice(1, dimension))
                    .line(20, 25, u"Да"_s, vera, voice(2, dimension))
                    .bookmark(50)
                    .screenshot(60)
                    .attachment(u"a.pdf"_s)
                    .project(planning)
                    .scenarioResult(u"Итоги"_s)
                    .summary(u"Написано руками"_s, true)
                    .log(u"X"_s)
                    .gate({{0, 100}})
                    .roster(rosterOf(u"ktalk"_s, {{u"a"_s, 10, 20}}))
                    .source(u"Толк"_s, u"ru.ktalk"_s)
                    .imported(true, true)
                    .interrupted()
                    .conversation()
                    .build();
    }

    Meeting makeSecond()
    {
        return MeetingBuilder(archive, u"Созвон, продолжение"_s)
                     .line(5, 10, u"Привет"_s, anna, voice(3, dimension))
                     .line(12, 14, u"Угу"_s, gleb, {}, u"Угу."_s)
                     .line(20, 30, u"Согласна"_s, vera, voice(2, dimension))
                     .bookmark(5)
                     .screenshot(7)
                     .attachment(u"b.pdf"_s)
                     .project(planning)
                     .project(sales)
                     .scenarioResult(u"Итоги"_s)
                     .log(u"  Y \n"_s)
                     .imported(true, true)
                     .conversation()
                     .discardedSessions(3)
                     .build();
    }

    Meeting makeThird()
    {
        return MeetingBuilder(archive, u"Созвон, конец"_s)
                    .line(10, 12, u"Ц"_s)
                    .line(30, 45, u"Итак"_s, boris, voice(1, dimension))
                    .favorite()
                    .gate({{1, 2}})
                    .roster(rosterOf(u"zoom"_s, {{u"c"_s, 0, 5}}), 2)
                    .imported(true, false)
                    .conversation()
                    .build();
    }

    QList<Meeting> meetings() const { return {first, second, third}; }
};

} // namespace

TEST(MeetingMerge, ThreeMeetingsBecomeOne)
{
    ThreeMeetings scene;
    ModelContext &context = scene.archive.context();
    int saves = 0;
    QObject::connect(&context, &ModelContext::didSave, &context, [&saves] { ++saves; });

    const std::optional<Meeting> merged = MeetingMerge::merge(scene.meetings(), scene.lengths, context);
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, scene.first);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(context.hasChanges());

    // Everything below is read through a second connection, so it shows what the one save stored.
    auto stored = scene.archive.openAgain();
    ModelContext &reader = stored->mainContext();
    const Meeting first = *fetchById<Meeting>(reader, scene.first.id());
    const Meeting second = *fetchById<Meeting>(reader, scene.second.id());
    const Meeting third = *fetchById<Meeting>(reader, scene.third.id());

    EXPECT_EQ(lineSummary(first), (QStringList{u"0–10 Начнём"_s, u"20–25 Да"_s, u"605–610 Привет"_s, u"612–614 Угу"_s,
                                               u"620–630 Согласна"_s, u"910–912 Ц"_s, u"930–945 Итак"_s}));
    EXPECT_TRUE(lineSummary(second).isEmpty());
    EXPECT_TRUE(lineSummary(third).isEmpty());
    EXPECT_EQ(offsetsOf(first.bookmarks()), (QList<double>{50, 605}));
    EXPECT_EQ(offsetsOf(first.screenshots()), (QList<double>{60, 607}));
    EXPECT_EQ(namesOf(first.attachments()), (QStringList{u"a.pdf"_s, u"b.pdf"_s}));
    EXPECT_EQ(namesOf(first.projects()), (QStringList{u"Планирование"_s, u"Продажи"_s}));
    EXPECT_TRUE(second.bookmarks().isEmpty() && second.screenshots().isEmpty() && second.attachments().isEmpty());

    EXPECT_EQ(first.recognitionLog(), u"X"_s + MeetingMerge::logSeparator + u"Y"_s);
    EXPECT_EQ(MeetingMerge::logSeparator.toUtf8().size(), 32);
    EXPECT_EQ(first.duration(), 1100);
    EXPECT_TRUE(first.isFavorite());
    EXPECT_FALSE(first.summary());
    EXPECT_FALSE(first.summaryEditedByUser());
    EXPECT_TRUE(liveModels(first.scenarioResults()).isEmpty());
    EXPECT_EQ(liveModels(second.scenarioResults()).size(), 1);   // goes when the caller deletes the part
    EXPECT_FALSE(first.recordingInterrupted() || first.recordingRecoverable());
    EXPECT_EQ(first.sourceApp(), QString());
    EXPECT_EQ(first.sourceAppBundleID(), QString());
    EXPECT_TRUE(first.importedMixedTrack());
    EXPECT_FALSE(first.importedOwnerResolved());
    EXPECT_EQ(first.importedSourceName(), QString());
    EXPECT_EQ(first.importedSourceKey(), QString());
    EXPECT_EQ(first.title(), u"Созвон"_s);

    // The second meeting had no gate: its whole stretch stays open.
    EXPECT_EQ(first.micGate(), MicEchoGate({{0, 100}, {600, 900}, {901, 902}}));
    CallRoster roster;
    roster.service = u"ktalk"_s;
    roster.participants = {{u"p0:a"_s, u"Имя a"_s, std::nullopt}, {u"p2:c"_s, u"Имя c"_s, std::nullopt}};
    roster.intervals = {{u"p0:a"_s, 10, 20, true, false}, {u"p2:c"_s, 900, 905, true, false}};
    EXPECT_EQ(CallRoster::decode(first.callRosterData()), roster);
    EXPECT_EQ(first.callRosterService(), u"ktalk"_s);
    EXPECT_EQ(first.callRosterDiscardedSessions(), 0);

    EXPECT_EQ(chatsAbout(reader, scene.first.id()), 1);
    EXPECT_EQ(chatsAbout(reader, scene.second.id()), 0);
    EXPECT_EQ(chatsAbout(reader, scene.third.id()), 0);

    EXPECT_EQ(namesOf(first.participantSpeakers()), (QStringList{u"Анна"_s, u"Борис"_s, u"Вера"_s, u"Глеб"_s}));
    EXPECT_TRUE(first.hasImproved());

    // Anna's only print came from a part: relearned from the merged meeting whatever her 5 s.
    EXPECT_EQ(printSources(*fetchById<Speaker>(reader, scene.anna.id())), (QList<std::optional<QUuid>>{scene.first.id()}));
    // Boris held none and speaks 25 s: learned. Vera held none and speaks 15 s: nothing.
    const Speaker boris = *fetchById<Speaker>(reader, scene.boris.id());
    EXPECT_EQ(printSources(boris), (QList<std::optional<QUuid>>{scene.first.id()}));
    EXPECT_EQ(boris.voiceprints().first().embedding, voice(1));
    EXPECT_TRUE(fetchById<Speaker>(reader, scene.vera.id())->voiceprints().isEmpty());
    // Gleb has no voiced line: his print from the part now names the merged meeting.
    const Speaker gleb = *fetchById<Speaker>(reader, scene.gleb.id());
    EXPECT_EQ(printSources(gleb), (QList<std::optional<QUuid>>{scene.unrelatedMeeting, scene.first.id()}));
    EXPECT_EQ(gleb.voiceprints().last().embedding, voice(5));
}

TEST(MeetingMerge, InputItCannotUseChangesNothing)
{
    ThreeMeetings scene;
    ModelContext &context = scene.archive.context();
    const QStringList before = scene.archive.storeRows();
    EXPECT_FALSE(MeetingMerge::merge({}, {}, context));
    EXPECT_EQ(MeetingMerge::merge({scene.first}, {600}, context), scene.first);
    EXPECT_EQ(MeetingMerge::merge(scene.meetings(), {600, 300}, context), scene.first);
    EXPECT_EQ(MeetingMerge::merge({scene.first, scene.second}, {600, 300, 1}, context), scene.first);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(scene.archive.storeRows(), before);
}

TEST(MeetingMerge, OffsetsCountNegativeAndUndefinedLengthsAsZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(MeetingMerge::partOffsets({600, 300, 200}), (QList<double>{0, 600, 900}));
    EXPECT_EQ(MeetingMerge::partOffsets({-5, 300, 200}), (QList<double>{0, 0, 300}));
    EXPECT_EQ(MeetingMerge::partOffsets({nan, 10, 5}), (QList<double>{0, 0, 10}));
    EXPECT_TRUE(MeetingMerge::partOffsets({}).isEmpty());

    ArchiveFixture archive;
    Meeting a = MeetingBuilder(archive, u"A"_s).build();
    Meeting b = MeetingBuilder(archive, u"B"_s).line(1, 2, u"б"_s).bookmark(3).build();
    archive.context().save();
    MeetingMerge::merge({a, b}, {-5, 40}, archive.context());
    EXPECT_EQ(lineSummary(a), QStringList{u"1–2 б"_s});
    EXPECT_EQ(offsetsOf(a.bookmarks()), QList<double>{3});
    EXPECT_EQ(a.duration(), 40);
}

TEST(MeetingMerge, RecognitionLogs)
{
    const struct {
        std::optional<QString> first;
        QList<std::optional<QString>> parts;
        std::optional<QString> merged;
    } cases[] = {
        {std::nullopt, {u"A"_s, u" \n\n "_s}, u"A"_s},
        {std::nullopt, {std::nullopt, std::nullopt}, std::nullopt},
        {u""_s, {u"B"_s}, MeetingMerge::logSeparator + u"B"_s},
        {u"X"_s, {u"  Y  "_s}, u"X"_s + MeetingMerge::logSeparator + u"Y"_s},
        {u"X \n"_s, {u"Y"_s, u"Z\n"_s}, u"X \n"_s + MeetingMerge::logSeparator + u"Y"_s + MeetingMerge::logSeparator + u"Z"_s},
    };
    for (const auto &c : cases) {
        ArchiveFixture archive;
        QList<Meeting> meetings{MeetingBuilder(archive, u"A"_s).log(c.first).build()};
        for (const std::optional<QString> &log : c.parts)
            meetings.append(MeetingBuilder(archive, u"B"_s).log(log).build());
        archive.context().save();
        MeetingMerge::merge(meetings, QList<double>(meetings.size(), 10.0), archive.context());
        EXPECT_EQ(meetings.first().recognitionLog(), c.merged);
    }
}

TEST(MeetingMerge, GatesAndRostersOfMeetingsWithoutThem)
{
    const struct {
        const char *name;
        QList<std::optional<QList<MicEchoGate::Interval>>> gates;
        std::optional<MicEchoGate> merged;
    } cases[] = {
        {"no gate anywhere", {std::nullopt, std::nullopt}, std::nullopt},
        {"an empty gate stays closed", {QList<MicEchoGate::Interval>{}, std::nullopt}, MicEchoGate({{10, 20}})},
        {"joined across the seam", {QList<MicEchoGate::Interval>{{5, 9.9}}, QList<MicEchoGate::Interval>{{0.05, 3}}},
         MicEchoGate({{5, 13}})},
        {"cut to the segment", {QList<MicEchoGate::Interval>{{8, 30}}, QList<MicEchoGate::Interval>{}}, MicEchoGate({{8, 10}})},
    };
    for (const auto &c : cases) {
        ArchiveFixture archive;
        QList<Meeting> meetings;
        for (const auto &gate : c.gates) {
            MeetingBuilder builder(archive, u"M"_s);
            if (gate)
                builder.gate(*gate);
            meetings.append(builder.build());
        }
        archive.context().save();
        MeetingMerge::merge(meetings, {10, 10}, archive.context());
        EXPECT_EQ(meetings.first().micGate(), c.merged) << c.name;
        EXPECT_EQ(meetings.first().micGateData().has_value(), c.merged.has_value()) << c.name;
    }

    ArchiveFixture archive;
    CallRoster future = rosterOf(u"ktalk"_s, {{u"a"_s, 1, 2}});
    future.version = 2;
    Meeting a = MeetingBuilder(archive, u"A"_s).roster(future, 0).build();
    Meeting b = MeetingBuilder(archive, u"B"_s).discardedSessions(2).build();
    archive.context().save();
    MeetingMerge::merge({a, b}, {10, 10}, archive.context());
    EXPECT_FALSE(a.callRosterData());
    EXPECT_EQ(a.callRosterService(), QString());
    EXPECT_EQ(a.callRosterDiscardedSessions(), 2);
}

TEST(MeetingMerge, VoiceprintThresholdForSpeakersWithoutEarlierPrints)
{
    for (double seconds : {15.0, 25.0}) {
        ArchiveFixture archive;
        Speaker speaker = archive.speaker(u"Дина"_s);
        Meeting a = MeetingBuilder(archive, u"A"_s).line(0, seconds - 5, u"а"_s, speaker, voice(6)).build();
        Meeting b = MeetingBuilder(archive, u"B"_s).line(0, 5, u"б"_s, speaker, voice(6)).build();
        archive.context().save();
        MeetingMerge::merge({a, b}, {100, 100}, archive.context());
        EXPECT_EQ(speaker.voiceprints().size(), seconds >= 20 ? 1 : 0) << seconds;
    }
}

// Failures use the store's real failure paths on the real file.

TEST(MeetingMergeFailure, UnreadableLinesOfAPartStopBeforeAnyChange)
{
    ThreeMeetings scene;
    ModelContext &context = scene.archive.context();
    const QStringList linesOfSecond = lineSummary(scene.second);
    const QStringList before = scene.archive.storeRows();
    scene.archive.runSql(u"ALTER TABLE ZUTTERANCE RENAME TO ZUTTERANCE_AWAY"_s);
    try {
        MeetingMerge::merge(scene.meetings(), scene.lengths, context);
        FAIL() << "the merge should fail";
    } catch (const MeetingMerge::Error &error) {
        EXPECT_EQ(error.kind(), MeetingMerge::Error::Case::LinesUnreadable);
        EXPECT_TRUE(error.message().contains(u"ничего не изменено"_s)) << error.message().toStdString();
    }
    scene.archive.runSql(u"ALTER TABLE ZUTTERANCE_AWAY RENAME TO ZUTTERANCE"_s);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(scene.archive.storeRows(), before);
    EXPECT_EQ(lineSummary(scene.second), linesOfSecond);
    EXPECT_EQ(scene.first.summary(), u"Написано руками"_s);
}

TEST(MeetingMergeFailure, ASaveFailingHalfWayLeavesTheStoreExactlyAsBefore)
{
    ThreeMeetings scene;
    ModelContext &context = scene.archive.context();
    const QStringList before = scene.archive.storeRows();
    const QStringList linesOfThird = lineSummary(scene.third);
    const QList<Voiceprint> annaPrints = scene.anna.voiceprints();
    // Refuses the update of one line of the last part, after other rows have been written.
    scene.archive.runSql(u"CREATE TRIGGER refuse BEFORE UPDATE ON ZUTTERANCE WHEN NEW.ZTEXT = 'Итак' "
                         u"BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    int saves = 0;
    QObject::connect(&context, &ModelContext::didSave, &context, [&saves] { ++saves; });
    try {
        MeetingMerge::merge(scene.meetings(), scene.lengths, context);
        FAIL() << "the merge should fail";
    } catch (const MeetingMerge::Error &error) {
        EXPECT_EQ(error.kind(), MeetingMerge::Error::Case::SaveFailed);
        EXPECT_FALSE(error.message().isEmpty());
    }
    EXPECT_EQ(saves, 0);
    scene.archive.runSql(u"DROP TRIGGER refuse"_s);
    EXPECT_EQ(scene.archive.storeRows(), before);

    // The context is back at the stored state: the parts keep their content.
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(lineSummary(scene.third), linesOfThird);
    EXPECT_EQ(scene.first.duration(), 600);
    EXPECT_EQ(scene.first.summary(), u"Написано руками"_s);
    EXPECT_EQ(liveModels(scene.first.scenarioResults()).size(), 1);
    EXPECT_EQ(scene.anna.voiceprints(), annaPrints);
    EXPECT_EQ(chatsAbout(context, scene.second.id()), 1);

    // And the same merge goes through once the store accepts it.
    MeetingMerge::merge(scene.meetings(), scene.lengths, context);
    EXPECT_EQ(lineSummary(scene.first).size(), 7);
    EXPECT_NE(scene.archive.storeRows(), before);
}

TEST(MeetingMergeFailure, AFullDiskLeavesTheStoreExactlyAsBefore)
{
    // Long voice vectors, so that the relearned prints need room that the capped file lacks.
    ThreeMeetings scene(2048);
    const QList<QUuid> ids{scene.first.id(), scene.second.id(), scene.third.id()};
    const QUuid annaID = scene.anna.id();
    const QStringList before = scene.archive.storeRows();
    StoreOptions full;
    full.maxPageCount = scene.archive.pageCount();
    scene.archive.reopen(full);

    ModelContext &context = scene.archive.context();
    QList<Meeting> meetings;
    for (const QUuid &id : ids)
        meetings.append(*fetchById<Meeting>(context, id));
    try {
        MeetingMerge::merge(meetings, scene.lengths, context);
        FAIL() << "the merge should fail";
    } catch (const MeetingMerge::Error &error) {
        EXPECT_EQ(error.kind(), MeetingMerge::Error::Case::SaveFailed);
        EXPECT_TRUE(error.message().contains(u"места"_s)) << error.message().toStdString();
    }
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(scene.archive.storeRows(), before);
    EXPECT_EQ(lineSummary(meetings[1]).size(), 3);
    EXPECT_EQ(printSources(*fetchById<Speaker>(context, annaID)), (QList<std::optional<QUuid>>{ids[1]}));
}
