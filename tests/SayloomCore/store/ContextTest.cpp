#include "TestRecords.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

class Context : public ::testing::Test {
protected:
    void SetUp() override { container = ModelContainer::open(testSchema(), folder.path()); }

    ModelContext &context() { return container->mainContext(); }

    // A second container on the same file: a fresh connection and an empty identity map.
    std::shared_ptr<ModelContainer> reopen()
    {
        container.reset();
        return ModelContainer::open(testSchema(), folder.path());
    }

    template <class T>
    static std::optional<T> byId(ModelContext &context, const QUuid &id)
    {
        FetchDescriptor<T> descriptor;
        descriptor.predicate = Predicate::equal(u"id"_s, id);
        descriptor.fetchLimit = 1;
        QList<T> found = context.fetch(descriptor);
        if (found.isEmpty())
            return std::nullopt;
        return found.first();
    }

    qint64 rowCount(const QString &table)
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(folder.path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        qint64 count = -1;
        if (sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + table.toStdString()).c_str(), -1, &statement, nullptr)
                == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return count;
    }

    // A meeting with two lines by two speakers, a bookmark, and a project.
    struct Scene {
        Meeting meeting;
        Utterance first, second;
        Speaker anna, boris;
        Bookmark bookmark;
        Project project;
    };
    Scene makeScene()
    {
        Scene scene{Meeting(QUuid::createUuid(), u"Планёрка"_s, Date(1700000000.25), 125.5, u"done"_s),
                    Utterance(QUuid::createUuid(), 0.5, 2.0, u"Доброе утро"_s),
                    Utterance(QUuid::createUuid(), 2.5, 4.0, u"Начнём"_s, u""_s),
                    Speaker(QUuid::createUuid(), u"Анна"_s),
                    Speaker(QUuid::createUuid(), u"Борис"_s),
                    Bookmark(QUuid::createUuid(), 3.0, BookmarkKind::question),
                    Project(QUuid::createUuid(), u"Сайлум"_s)};
        context().insert(scene.meeting);
        scene.first.setSpeaker(scene.anna);
        scene.second.setSpeaker(scene.boris);
        scene.meeting.setUtterances({scene.first, scene.second});
        scene.meeting.setParticipantSpeakers({scene.anna, scene.boris});
        scene.bookmark.setMeeting(scene.meeting);
        scene.project.setMeetings({scene.meeting});
        return scene;
    }

    StoreFolder folder;
    std::shared_ptr<ModelContainer> container;
};

} // namespace

TEST_F(Context, InsertedGraphIsWrittenAndReadBackInAFreshConnection)
{
    Scene scene = makeScene();
    EXPECT_TRUE(scene.first.isLive()) << "a line appended to a live meeting joins its context";
    EXPECT_TRUE(scene.anna.isLive()) << "a speaker named by a live line joins its context";
    scene.meeting.setAudioFolder(u""_s);
    scene.meeting.setMicGateData(QByteArray());
    scene.first.setValue(Utterance::RecognitionDistance, toValue(std::optional<float>(0.1f)));
    scene.first.setEmbedding(QByteArray("\x00\x01\x02\x03", 4));
    scene.anna.setVoiceHintPersonId(QUuid::createUuid());
    QUuid hint = *scene.anna.voiceHintPersonId();
    context().save();
    EXPECT_FALSE(context().hasChanges());

    auto reopened = reopen();
    ModelContext &fresh = reopened->mainContext();
    auto meeting = byId<Meeting>(fresh, scene.meeting.id());
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->title(), u"Планёрка"_s);
    EXPECT_EQ(meeting->startedAt(), Date(1700000000.25));
    EXPECT_EQ(meeting->duration(), 125.5);
    EXPECT_EQ(meeting->audioFolder(), std::optional<QString>(u""_s)) << "empty text is not absent";
    EXPECT_EQ(meeting->micGateData(), std::optional<QByteArray>(QByteArray())) << "empty bytes are not absent";
    EXPECT_FALSE(meeting->summary().has_value());
    EXPECT_EQ(meeting->sourceApp(), u""_s);

    QList<Utterance> lines = meeting->utterances();
    ASSERT_EQ(lines.size(), 2);
    std::sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    EXPECT_EQ(lines[0].text(), u"Доброе утро"_s);
    EXPECT_FALSE(lines[0].correctedText().has_value());
    EXPECT_EQ(lines[1].correctedText(), std::optional<QString>(u""_s));
    EXPECT_EQ(lines[0].recognitionDistance(), std::optional<float>(0.1f));
    EXPECT_EQ(lines[0].embedding(), std::optional<QByteArray>(QByteArray("\x00\x01\x02\x03", 4)));
    EXPECT_FALSE(lines[1].embedding().has_value());
    EXPECT_EQ(lines[0].meeting(), meeting);
    ASSERT_TRUE(lines[0].speaker());
    EXPECT_EQ(lines[0].speaker()->name(), u"Анна"_s);
    EXPECT_EQ(lines[0].speaker()->voiceHintPersonId(), std::optional<QUuid>(hint));
    EXPECT_FALSE(lines[1].speaker()->voiceHintPersonId().has_value());

    EXPECT_EQ(meeting->participantSpeakers().size(), 2);
    EXPECT_EQ(lines[1].speaker()->meetings(), QList<Meeting>{*meeting}) << "many-to-many read from the other side";
    ASSERT_EQ(meeting->projects().size(), 1);
    EXPECT_EQ(meeting->projects().first().meetings(), QList<Meeting>{*meeting});
    ASSERT_EQ(meeting->bookmarks().size(), 1);
    EXPECT_EQ(meeting->bookmarks().first().kind(), BookmarkKind::question);
}

TEST_F(Context, FetchingTheSameRowTwiceGivesTheSameRecord)
{
    Scene scene = makeScene();
    context().save();
    auto once = byId<Meeting>(context(), scene.meeting.id());
    auto twice = byId<Meeting>(context(), scene.meeting.id());
    EXPECT_EQ(once, twice);
    EXPECT_EQ(once, scene.meeting) << "the inserted record is the registered one after the save";
    EXPECT_EQ(qHash(*once), qHash(*twice));

    auto reopened = reopen();
    auto a = byId<Meeting>(reopened->mainContext(), scene.meeting.id());
    auto lines = a->utterances();
    EXPECT_EQ(lines.first().meeting(), a);
    auto identifier = a->persistentModelID();
    ASSERT_TRUE(identifier);
    EXPECT_EQ(reopened->mainContext().model<Meeting>(*identifier), a);
}

TEST_F(Context, CascadeDeletesMembersAndNullifyKeepsNeighbours)
{
    Scene scene = makeScene();
    Meeting keep(QUuid::createUuid(), u"Другая"_s, Date(1), 1, u"done"_s);
    context().insert(keep);
    keep.setParticipantSpeakers({scene.anna});
    context().save();

    context().remove(scene.meeting);
    EXPECT_TRUE(scene.first.isDeleted());
    EXPECT_TRUE(scene.bookmark.isDeleted());
    EXPECT_EQ(scene.anna.meetings(), QList<Meeting>{keep}) << "nullify applies in memory at once";
    EXPECT_TRUE(scene.project.meetings().isEmpty());
    context().save();

    EXPECT_FALSE(scene.meeting.isLive());
    EXPECT_FALSE(scene.first.isLive());
    EXPECT_FALSE(scene.bookmark.isLive());
    EXPECT_TRUE(scene.anna.isLive());
    EXPECT_TRUE(scene.project.isLive());
    EXPECT_EQ(rowCount(u"ZUTTERANCE"_s), 0);
    EXPECT_EQ(rowCount(u"ZBOOKMARK"_s), 0);
    EXPECT_EQ(rowCount(u"ZSPEAKER"_s), 2);
    EXPECT_EQ(rowCount(u"Z_MEETING_PARTICIPANTSPEAKERS"_s), 1);
    EXPECT_EQ(rowCount(u"Z_PROJECT_MEETINGS"_s), 0);

    auto reopened = reopen();
    auto anna = byId<Speaker>(reopened->mainContext(), scene.anna.id());
    ASSERT_EQ(anna->meetings().size(), 1);
    EXPECT_EQ(anna->meetings().first().title(), u"Другая"_s);
}

TEST_F(Context, DeletingAChildRemovesItFromItsOwnerOnly)
{
    Scene scene = makeScene();
    context().save();
    context().remove(scene.first);
    EXPECT_EQ(scene.meeting.utterances(), QList<Utterance>{scene.second});
    context().save();
    EXPECT_TRUE(scene.anna.isLive()) << "nullify without inverse leaves the speaker";

    auto reopened = reopen();
    auto meeting = byId<Meeting>(reopened->mainContext(), scene.meeting.id());
    ASSERT_EQ(meeting->utterances().size(), 1);
    EXPECT_EQ(meeting->utterances().first().text(), u"Начнём"_s);
}

TEST_F(Context, ReferenceWithoutInverseKeepsPointingAtAGoneRecord)
{
    Scene scene = makeScene();
    context().save();
    context().remove(scene.anna);
    context().save();
    ASSERT_TRUE(scene.first.speaker());
    EXPECT_EQ(scene.first.speaker(), scene.anna);
    EXPECT_FALSE(scene.first.speaker()->isLive());
    EXPECT_EQ(scene.meeting.participantSpeakers(), QList<Speaker>{scene.boris});
    EXPECT_EQ(liveModels(QList<Speaker>{scene.anna, scene.boris}), QList<Speaker>{scene.boris});

    auto reopened = reopen();
    auto line = byId<Utterance>(reopened->mainContext(), scene.first.id());
    auto speaker = line->speaker();
    EXPECT_TRUE(!speaker || !speaker->isLive()) << "a gone target reads as no live record";
}

TEST_F(Context, LiveModelsReturnsAllLiveListsUnchanged)
{
    Scene scene = makeScene();
    context().save();
    QList<Utterance> lines = scene.meeting.utterances();
    QList<Utterance> live = liveModels(lines);
    EXPECT_TRUE(live.isSharedWith(lines)) << "no copy when every record is live";
    EXPECT_TRUE(liveModels(QList<Utterance>()).isEmpty());
}

TEST_F(Context, FetchWithPredicatesSortLimitCountAndIdentifiers)
{
    Meeting a(QUuid::createUuid(), u"A"_s, Date(100), 1, u"done"_s);
    Meeting b(QUuid::createUuid(), u"B"_s, Date(300), 1, u"recording"_s);
    Meeting c(QUuid::createUuid(), u"C"_s, Date(200), 1, u"done"_s);
    for (Meeting *m : {&a, &b, &c})
        context().insert(*m);
    for (int i = 0; i < 5; ++i) {
        Utterance line(QUuid::createUuid(), 10 - i, 11 - i, u"line %1"_s.arg(i));
        line.setMeeting(i < 3 ? a : c);
    }
    context().save();

    FetchDescriptor<Meeting> done;
    done.predicate = Predicate::equal(u"processingState"_s, u"done"_s);
    done.sortBy = {{u"startedAt"_s, false}};
    QList<Meeting> found = context().fetch(done);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0], c);
    EXPECT_EQ(found[1], a);
    EXPECT_EQ(context().fetchCount(done), 2);
    EXPECT_EQ(context().fetchIdentifiers(done).size(), 2);
    EXPECT_EQ(context().fetchIdentifiers(done).first(), *c.persistentModelID());

    FetchDescriptor<Meeting> window;
    window.predicate = Predicate::greaterOrEqual(u"startedAt"_s, Date(150))
                       && Predicate::notEqual(u"processingState"_s, u"recording"_s);
    EXPECT_EQ(context().fetch(window), QList<Meeting>{c});

    FetchDescriptor<Utterance> ofA;
    ofA.predicate = Predicate::equal(u"meeting.id"_s, a.id());
    ofA.sortBy = {{u"start"_s, true}};
    ofA.fetchLimit = 2;
    QList<Utterance> lines = context().fetch(ofA);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].start(), 8);
    EXPECT_EQ(lines[1].start(), 9);
    ofA.fetchOffset = 2;
    EXPECT_EQ(context().fetch(ofA).size(), 1);
    EXPECT_EQ(context().fetchCount(ofA), 1);

    FetchDescriptor<Meeting> absent;
    absent.predicate = Predicate::equal(u"summary"_s, Value());
    EXPECT_EQ(context().fetchCount(absent), 3);
}

TEST_F(Context, FetchSeesUnsavedChangesOfTheContext)
{
    Meeting saved(QUuid::createUuid(), u"Сохранённая"_s, Date(100), 1, u"done"_s);
    Meeting gone(QUuid::createUuid(), u"Удаляемая"_s, Date(50), 1, u"done"_s);
    context().insert(saved);
    context().insert(gone);
    context().save();

    Meeting fresh(QUuid::createUuid(), u"Новая"_s, Date(10), 1, u"done"_s);
    context().insert(fresh);
    context().remove(gone);
    saved.setProcessingState(u"processing"_s);

    FetchDescriptor<Meeting> done;
    done.predicate = Predicate::equal(u"processingState"_s, u"done"_s);
    done.sortBy = {{u"startedAt"_s, true}};
    EXPECT_EQ(context().fetch(done), QList<Meeting>{fresh});
    EXPECT_EQ(context().fetchCount(done), 1);
    FetchDescriptor<Meeting> savedOnly = done;
    savedOnly.includePendingChanges = false;
    EXPECT_EQ(context().fetchCount(savedOnly), 2);

    // Lines of the unsaved meeting, found through the id of their to-one target.
    Utterance late(QUuid::createUuid(), 7, 8, u"поздняя"_s), early(QUuid::createUuid(), 1, 2, u"ранняя"_s);
    late.setMeeting(fresh);
    early.setMeeting(fresh);
    FetchDescriptor<Utterance> ofFresh;
    ofFresh.predicate = Predicate::equal(u"meeting.id"_s, fresh.id());
    ofFresh.sortBy = {{u"start"_s, true}};
    EXPECT_EQ(context().fetch(ofFresh), (QList<Utterance>{early, late}));
    ofFresh.predicate = Predicate::notEqual(u"meeting.id"_s, fresh.id());
    EXPECT_TRUE(context().fetch(ofFresh).isEmpty());
    context().save();
    EXPECT_EQ(context().fetchCount(ofFresh), 0);
    ofFresh.predicate = Predicate::equal(u"meeting.id"_s, fresh.id());
    EXPECT_EQ(context().fetch(ofFresh), (QList<Utterance>{early, late}));
}

TEST_F(Context, PartialLoadingReadsTheRestOnFirstUse)
{
    Scene scene = makeScene();
    scene.meeting.setSummary(u"Итоги"_s);
    context().save();
    auto reopened = reopen();
    ModelContext &fresh = reopened->mainContext();

    FetchDescriptor<Meeting> list;
    list.propertiesToFetch = {u"id"_s, u"title"_s, u"startedAt"_s};
    QList<Meeting> meetings = fresh.fetch(list);
    ASSERT_EQ(meetings.size(), 1);

    // Drop the table's other columns' source to prove what was loaded: rename the row's summary
    // behind the context's back, then read it.
    sqlite3 *db = nullptr;
    sqlite3_open(folder.path().toUtf8().constData(), &db);
    sqlite3_exec(db, "UPDATE ZMEETING SET ZSUMMARY = 'Позже', ZTITLE = 'Позже'", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(meetings[0].title(), u"Планёрка"_s) << "fetched with the list";
    EXPECT_EQ(meetings[0].summary(), std::optional<QString>(u"Позже"_s)) << "loaded on first read";
    EXPECT_EQ(meetings[0].utterances().size(), 2);
}

TEST_F(Context, RollbackDropsPendingChanges)
{
    Scene scene = makeScene();
    context().save();
    scene.meeting.setTitle(u"Изменено"_s);
    Utterance extra(QUuid::createUuid(), 9, 10, u"Лишняя"_s);
    extra.setMeeting(scene.meeting);
    context().remove(scene.second);
    context().rollback();
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(scene.meeting.title(), u"Планёрка"_s);
    EXPECT_FALSE(extra.isLive());
    EXPECT_FALSE(scene.second.isDeleted());
    EXPECT_EQ(scene.meeting.utterances().size(), 2);
    context().save();
    EXPECT_EQ(rowCount(u"ZUTTERANCE"_s), 2);
}

TEST_F(Context, SaveFailingHalfWayLeavesFileAndContextAsTheyWere)
{
    Scene scene = makeScene();
    context().save();
    sqlite3 *db = nullptr;
    sqlite3_open(folder.path().toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "CREATE TRIGGER refuse BEFORE INSERT ON ZUTTERANCE WHEN NEW.ZTEXT = 'сбой' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);

    scene.meeting.setTitle(u"Новый заголовок"_s);
    Meeting second(QUuid::createUuid(), u"Вторая"_s, Date(5), 1, u"done"_s);
    context().insert(second);
    Utterance bad(QUuid::createUuid(), 1, 2, u"сбой"_s);
    bad.setMeeting(second);
    try {
        context().save();
        FAIL() << "the save should fail";
    } catch (const StoreError &error) {
        EXPECT_EQ(error.kind(), StoreError::Case::SaveFailed);
        EXPECT_TRUE(error.message().contains(u"не сохранены"_s)) << error.message().toStdString();
    }
    EXPECT_TRUE(context().hasChanges());
    EXPECT_FALSE(second.persistentModelID().has_value());
    EXPECT_EQ(rowCount(u"ZMEETING"_s), 1);
    {
        auto other = ModelContainer::open(testSchema(), folder.path());
        EXPECT_EQ(byId<Meeting>(other->mainContext(), scene.meeting.id())->title(), u"Планёрка"_s);
    }

    bad.setText(u"исправлено"_s);
    context().save();
    EXPECT_EQ(rowCount(u"ZMEETING"_s), 2);
    EXPECT_EQ(rowCount(u"ZUTTERANCE"_s), 3);
}

TEST_F(Context, LongListsKeepExactMembersThroughMovesAndDeletions)
{
    Meeting from(QUuid::createUuid(), u"Откуда"_s, Date(1), 1, u"done"_s);
    Meeting to(QUuid::createUuid(), u"Куда"_s, Date(2), 1, u"done"_s);
    context().insert(from);
    context().insert(to);
    QList<Utterance> lines;
    for (int i = 0; i < 200; ++i) {
        Utterance line(QUuid::createUuid(), i, i + 1, u"%1"_s.arg(i));
        line.setMeeting(from);
        lines.append(line);
    }
    context().save();
    QSet<Utterance> expectedFrom(lines.begin(), lines.end()), expectedTo;
    for (int i = 0; i < 200; i += 3) {
        lines[i].setMeeting(to);
        expectedFrom.remove(lines[i]);
        expectedTo.insert(lines[i]);
    }
    for (int i = 1; i < 200; i += 7) {
        context().remove(lines[i]);
        expectedFrom.remove(lines[i]);
        expectedTo.remove(lines[i]);
    }
    auto asSet = [](const QList<Utterance> &list) { return QSet<Utterance>(list.begin(), list.end()); };
    EXPECT_EQ(from.utterances().size(), expectedFrom.size()) << "no member twice";
    EXPECT_EQ(asSet(from.utterances()), expectedFrom);
    EXPECT_EQ(asSet(to.utterances()), expectedTo);
    context().save();

    auto reopened = reopen();
    auto fromAgain = byId<Meeting>(reopened->mainContext(), from.id());
    auto toAgain = byId<Meeting>(reopened->mainContext(), to.id());
    EXPECT_EQ(fromAgain->utterances().size(), expectedFrom.size());
    EXPECT_EQ(toAgain->utterances().size(), expectedTo.size());
}

TEST_F(Context, OwnUnsavedChangeWinsOverAnotherContextsSave)
{
    Scene scene = makeScene();
    context().save();
    auto other = container->makeContext();
    auto there = byId<Meeting>(*other, scene.meeting.id());
    there->setTitle(u"Оттуда"_s);
    there->setSummary(u"Итог оттуда"_s);
    scene.meeting.setTitle(u"Отсюда"_s);
    other->save();
    ASSERT_TRUE(waitUntil([&] { return scene.meeting.summary().has_value(); }));
    EXPECT_EQ(scene.meeting.title(), u"Отсюда"_s);
    EXPECT_EQ(scene.meeting.summary(), std::optional<QString>(u"Итог оттуда"_s));
    context().save();
    EXPECT_TRUE(waitUntil([&] { return there->title() == u"Отсюда"_s; })) << "the other context merges ours";
}

TEST_F(Context, ListWithoutInverseKeepsItsMembersUntilTheyAreDeleted)
{
    Scene scene = makeScene();
    scene.project.setPinnedSpeakers({scene.anna, scene.boris});
    EXPECT_TRUE(scene.anna.meetings().size() == 1) << "no inverse end is touched";
    context().save();
    EXPECT_EQ(rowCount(u"Z_PROJECT_PINNEDSPEAKERS"_s), 2);
    context().remove(scene.boris);
    context().save();
    EXPECT_EQ(scene.project.pinnedSpeakers().size(), 2) << "the in-memory list still names the gone record";
    EXPECT_EQ(liveModels(scene.project.pinnedSpeakers()), QList<Speaker>{scene.anna});

    auto reopened = reopen();
    FetchDescriptor<Project> all;
    QList<Project> projects = reopened->mainContext().fetch(all);
    ASSERT_EQ(projects.size(), 1);
    QList<Speaker> pinned = projects.first().pinnedSpeakers();
    ASSERT_EQ(pinned.size(), 1);
    EXPECT_EQ(pinned.first().name(), u"Анна"_s);
    EXPECT_TRUE(pinned.first().isLive());
}

TEST_F(Context, RecordsNobodyHoldsAreReleasedAndReadAgainWhenNeeded)
{
    std::weak_ptr<BackingData> meetingData, lineData, projectData;
    QUuid meetingId;
    std::optional<Utterance> kept;
    {
        Scene scene = makeScene();
        context().save();
        meetingData = scene.meeting.persistentBackingData();
        lineData = scene.second.persistentBackingData();
        projectData = scene.project.persistentBackingData();
        meetingId = scene.meeting.id();
        kept = scene.first;
    }
    EXPECT_TRUE(meetingData.expired()) << "a saved meeting nobody holds is released";
    EXPECT_TRUE(lineData.expired()) << "with the lines only it held";
    EXPECT_TRUE(projectData.expired());

    auto meeting = kept->meeting();
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->title(), u"Планёрка"_s);
    QList<Utterance> lines = meeting->utterances();
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.contains(*kept)) << "the line still held is the one the store gives back";
    EXPECT_EQ(byId<Meeting>(context(), meetingId), meeting);
    ASSERT_EQ(meeting->projects().size(), 1);
    EXPECT_EQ(meeting->projects().first().meetings(), QList<Meeting>{*meeting});
}
