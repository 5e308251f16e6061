#include "ArchiveRecords.h"
#include "LogCapture.h"
#include "storage/PersistenceController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sqlite3.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class RepairTest : public ::testing::Test {
protected:
    DataFolder folder;
    std::unique_ptr<PersistenceController> controller;
    LogCapture log;

    void SetUp() override
    {
        controller = std::make_unique<PersistenceController>(archiveTestSchema());
        log.clear();
    }
    ModelContext &context() { return controller->container().mainContext(); }
    Speaker speaker(const QString &name, bool isNamed = false, bool isLocalUser = false, Date createdAt = Date(1.7e9))
    {
        Speaker record(QUuid::createUuid(), name, std::nullopt, std::nullopt, isNamed, isLocalUser, -1, createdAt);
        context().insert(record);
        return record;
    }
    Meeting meeting(const QString &title)
    {
        Meeting record = testMeeting(title, Date(1.7e9), u"done"_s);
        context().insert(record);
        return record;
    }
    void lines(const Meeting &owner, const Speaker &by, int count)
    {
        for (int i = 0; i < count; ++i) {
            Utterance line = testLine(u"реплика"_s, owner);
            line.setSpeaker(by);
            context().insert(line);
        }
    }
    int snapshots() const
    {
        return PersistenceController::snapshotStamps(QDir(controller->backupsFolder()).entryList(QDir::Files), u"default.store"_s).size();
    }
};

} // namespace

TEST_F(RepairTest, NamedFlagsAreRestoredOnlyForPersonNames)
{
    meeting(u"Планёрка"_s);
    Speaker anna = speaker(u" Анна Петрова "_s);
    const QList<Speaker> untouched = {speaker(u"Собеседник 3"_s), speaker(u"я"_s), speaker(u"   "_s),
                                      speaker(u"Олег"_s, false, true), speaker(u"Борис"_s, true)};
    context().save();

    const PersistenceController::NamedFlagRepairReport dry = controller->repairNamedFlags(true);
    EXPECT_EQ(dry.speakersScanned, 6);
    EXPECT_EQ(dry.namesRestored, QStringList{u" Анна Петрова "_s});
    EXPECT_FALSE(anna.isNamed());
    EXPECT_EQ(snapshots(), 0);
    EXPECT_TRUE(log.lines().isEmpty());

    EXPECT_EQ(controller->repairNamedFlags(false), dry);
    EXPECT_TRUE(anna.isNamed());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(snapshots(), 1);
    EXPECT_EQ(untouched[0].isNamed() || untouched[1].isNamed() || untouched[2].isNamed() || untouched[3].isNamed(), false);
    EXPECT_EQ(log.containing(u"[Sayloom][repair] флаги имён: проверено 6, восстановлено 1"_s).size(), 1);
}

TEST_F(RepairTest, DuplicatesOfOnePersonFoldIntoTheOldestBusiestRecord)
{
    Meeting standup = meeting(u"Планёрка"_s);
    Speaker few = speaker(u"Иван Смирнов"_s, false, false, Date(1.7e9));
    Speaker oldest = speaker(u" иван смирнов "_s, false, false, Date(1.6e9));
    Speaker newer = speaker(u"ИВАН СМИРНОВ"_s, false, false, Date(1.65e9));
    Speaker single = speaker(u"Мария"_s, true);
    lines(standup, few, 5);
    lines(standup, oldest, 12);
    lines(standup, newer, 12);
    standup.setParticipantSpeakers({few, oldest, newer});
    context().save();

    const QList<PersistenceController::PersonRestore> plans =
        controller->restorePeople({u"иван смирнов"_s, u"Я"_s, u""_s, u"Мария"_s}, true);
    ASSERT_EQ(plans.size(), 4);
    EXPECT_EQ(plans[0].second, (SpeakerStore::RestorePlan{u" иван смирнов "_s, 29, 2, true}));
    EXPECT_EQ(plans[1].second, SpeakerStore::RestorePlan{});
    EXPECT_EQ(plans[2].second, SpeakerStore::RestorePlan{});
    EXPECT_EQ(plans[3].second, (SpeakerStore::RestorePlan{u"Мария"_s, 0, 0, false}));
    EXPECT_EQ(snapshots(), 0);

    const QList<PersistenceController::PersonRestore> done = controller->restorePeople({u"иван смирнов"_s, u"Мария"_s}, false);
    EXPECT_EQ(done[0].second, plans[0].second);
    EXPECT_EQ(snapshots(), 1);
    const QList<Speaker> left = context().fetch(FetchDescriptor<Speaker>{});
    EXPECT_EQ(left.size(), 2);
    EXPECT_TRUE(oldest.isLive());
    EXPECT_TRUE(oldest.isNamed());
    EXPECT_EQ(oldest.name(), u" иван смирнов "_s);
    EXPECT_FALSE(few.isLive());
    EXPECT_FALSE(newer.isLive());
    FetchDescriptor<Utterance> byOldest;
    byOldest.predicate = Predicate::equal(u"speaker.id"_s, oldest.id());
    EXPECT_EQ(context().fetchCount(byOldest), 29);
    EXPECT_EQ(standup.participantSpeakers(), QList<Speaker>{oldest});
    EXPECT_EQ(log.containing(u"[Sayloom][repair] восстановлено людей: 2 из 2"_s).size(), 1);

    // Nothing left to fold: no snapshot, no save, no log line.
    log.clear();
    controller->restorePeople({u"Мария"_s}, false);
    EXPECT_EQ(snapshots(), 1);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(RepairTest, GhostParticipantsAreRemoved)
{
    Meeting withGhost = meeting(u"Созвон с клиентом"_s);
    Meeting clean = meeting(u"Ретро"_s);
    Speaker host = speaker(u"Ольга"_s, true);
    Speaker ghost = speaker(u"Пётр"_s, true);
    lines(withGhost, host, 2);
    lines(clean, host, 1);
    withGhost.setParticipantSpeakers({host, ghost});
    clean.setParticipantSpeakers({host});
    context().save();

    const PersistenceController::ParticipantRepairReport report = controller->repairParticipants();
    EXPECT_EQ(report.meetingsScanned, 2);
    EXPECT_EQ(report.meetingsChanged, 1);
    EXPECT_EQ(report.ghostsRemoved, 1);
    ASSERT_EQ(report.details.size(), 1);
    EXPECT_EQ(report.details[0], (std::pair<QString, QStringList>{u"Созвон с клиентом"_s, {u"Пётр"_s}}));
    EXPECT_EQ(withGhost.participantSpeakers(), QList<Speaker>{host});
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(log.containing(u"[Sayloom][repair] участники: проверено 2, исправлено 1, снято призраков 1"_s).size(), 1);
}

TEST_F(RepairTest, AnEmptyStoreStillReportsZeros)
{
    const PersistenceController::ParticipantRepairReport report = controller->repairParticipants();
    EXPECT_EQ(report, PersistenceController::ParticipantRepairReport{});
    EXPECT_EQ(log.containing(u"в базе 0 встреч"_s).size(), 1);
    EXPECT_EQ(log.containing(u"[Sayloom][repair] участники: проверено 0, исправлено 0, снято призраков 0"_s).size(), 1);
}

TEST_F(RepairTest, ARepairWhoseSaveFailsSaysSoAndRollsBack)
{
    meeting(u"Планёрка"_s);
    Speaker anna = speaker(u"Анна"_s);
    context().save();

    // Another program holds the store's write lock longer than the store waits for it.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(controller->storeURL()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_THROW(controller->repairNamedFlags(false), StoreRepairError);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_FALSE(anna.isNamed());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(log.containing(u"[Sayloom][repair] не удалось сохранить восстановление флагов имён: "_s).size(), 1);
    EXPECT_TRUE(log.containing(u"флаги имён: проверено"_s).isEmpty());
    // Nothing half-done reaches the store with a later save.
    context().save();
    PersistenceController reopened(archiveTestSchema());
    EXPECT_FALSE(reopened.container().mainContext().fetch(FetchDescriptor<Speaker>{}).first().isNamed());
}
