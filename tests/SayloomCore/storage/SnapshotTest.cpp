#include "ArchiveRecords.h"
#include "LogCapture.h"
#include "foundation/UuidText.h"
#include "storage/PersistenceController.h"
#include "storage/StorageManager.h"
#include "store/ModelActor.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

QStringList snapshotsIn(const QString &folder)
{
    return PersistenceController::snapshotStamps(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                                                 u"default.store"_s);
}

qint64 countRows(const QString &database, const char *table)
{
    sqlite3 *db = nullptr;
    qint64 rows = -1;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        const QByteArray sql = "SELECT count(*) FROM " + QByteArray(table);
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

class SnapshotTest : public ::testing::Test {
protected:
    DataFolder folder;
    std::unique_ptr<PersistenceController> controller;
    LogCapture log;

    void SetUp() override { controller = std::make_unique<PersistenceController>(archiveTestSchema()); }

    ModelContext &context() { return controller->container().mainContext(); }
    void addMeeting(const QString &title, int utterances = 1)
    {
        Meeting meeting = testMeeting(title, Date(1.7e9), u"done"_s);
        context().insert(meeting);
        for (int i = 0; i < utterances; ++i)
            context().insert(testLine(u"реплика %1"_s.arg(i), meeting));
        context().save();
    }
    QString backups() const { return controller->backupsFolder(); }
};

} // namespace

TEST_F(SnapshotTest, AStoreWithoutMeetingsIsNeverCopied)
{
    EXPECT_FALSE(controller->snapshotNow());
    EXPECT_FALSE(controller->takeLaunchSnapshot());
    EXPECT_FALSE(QFileInfo::exists(backups()));
    EXPECT_EQ(log.containing(u"в базе 0 встреч"_s).size(), 2);
    EXPECT_TRUE(log.containing(u"пропуск (запуск) — в базе 0 встреч"_s).size() == 1);
}

TEST_F(SnapshotTest, LaunchSnapshotCopiesAnOwnerOnlyCheckedStoreAndRotates)
{
    addMeeting(u"Планёрка"_s, 3);
    ASSERT_TRUE(controller->takeLaunchSnapshot());
    const QStringList stamps = snapshotsIn(backups());
    ASSERT_EQ(stamps.size(), 1);
    const QString copy = QDir(backups()).filePath(u"default.store-"_s + stamps[0]);
    EXPECT_EQ(modeOf(backups()), mode_t(0700));
    EXPECT_EQ(modeOf(copy), mode_t(0600));
    EXPECT_TRUE(StorageManager::integrityCheckPasses(copy));
    EXPECT_EQ(countRows(copy, "ZMEETING"), 1);
    EXPECT_EQ(countRows(copy, "ZUTTERANCE"), 3);
    // One self-contained file: no log or index beside it.
    EXPECT_FALSE(QFileInfo::exists(copy + u"-wal"_s));
    EXPECT_FALSE(QFileInfo::exists(copy + u"-shm"_s));
    EXPECT_EQ(controller->lastSnapshotSignature(), (PersistenceController::SnapshotSignature{1, 3}));
    EXPECT_EQ(log.containing(u"сохранён снимок базы (запуск, 1 встреч) в "_s).size(), 1);
    EXPECT_EQ(log.containing(u"ротация: удалено старых снимков 0 (по сроку 0, по бюджету 0); осталось 1,"_s).size(), 1);

    // Ten minutes later in the same process the automatic snapshot stays silent.
    const Date later = Date::now().addingSeconds(600);
    controller->setClock([later] { return later; });
    log.clear();
    EXPECT_FALSE(controller->takeSnapshot(u"таймер"_s));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(SnapshotTest, AForcedSnapshotWithANoteIsNeverThrottled)
{
    addMeeting(u"Планёрка"_s);
    ASSERT_TRUE(controller->takeLaunchSnapshot());
    log.clear();
    // Right after an automatic one, which throttles the next automatic snapshot for 6 h.
    EXPECT_FALSE(controller->takeSnapshot(u"таймер"_s));
    ASSERT_TRUE(controller->takeForcedSnapshot(u"удаление участника"_s));
    EXPECT_EQ(log.containing(u"сохранён снимок базы (принудительный: удаление участника, 1 встреч)"_s).size(), 1);
    EXPECT_EQ(snapshotsIn(backups()).size(), 2);
}

TEST_F(SnapshotTest, AnotherProcessWithoutNotBeforeIsThrottledByTheFolder)
{
    addMeeting(u"Планёрка"_s);
    ASSERT_TRUE(controller->takeLaunchSnapshot());
    // Another controller on the same store, like a command-line run, has no not-before moment.
    PersistenceController other(archiveTestSchema());
    const Date later = Date::now().addingSeconds(600);
    other.setClock([later] { return later; });
    log.clear();
    EXPECT_FALSE(other.takeSnapshot(u"CLI --import-recording"_s));
    EXPECT_EQ(log.containing(u"пропуск (CLI --import-recording) — последний снимок "_s).size(), 1);
    ASSERT_TRUE(other.automaticNotBefore());
    EXPECT_GT(*other.automaticNotBefore(), later);
    EXPECT_EQ(log.containing(u"ротация:"_s).size(), 1);
}

TEST_F(SnapshotTest, ForcedSnapshotsInOneSecondNeverReportACopyTheyDidNotMake)
{
    addMeeting(u"Планёрка"_s);
    const Date fixed = Date(std::floor(Date::now().secondsSince1970()) + 0.1);
    std::atomic<int> reads{0};
    // A clock that stays in one second for its first readings, then moves on.
    controller->setClock([&reads, fixed] { return reads++ < 4 ? fixed : fixed.addingSeconds(1); });
    ASSERT_TRUE(controller->snapshotNow());
    ASSERT_TRUE(controller->snapshotNow());
    const QStringList stamps = snapshotsIn(backups());
    ASSERT_EQ(stamps.size(), 2);
    EXPECT_NE(stamps[0], stamps[1]);

    // A clock that never leaves the second: the second snapshot fails instead of claiming success.
    controller->setClock([fixed] { return fixed.addingSeconds(5); });
    ASSERT_TRUE(controller->snapshotNow());
    log.clear();
    EXPECT_FALSE(controller->snapshotNow());
    EXPECT_EQ(log.containing(u"не удалось сохранить снимок (принудительный)"_s).size(), 1);
    EXPECT_EQ(snapshotsIn(backups()).size(), 3);
}

TEST_F(SnapshotTest, ASnapshotTakenWhileABackgroundContextWritesIsConsistent)
{
    addMeeting(u"Первая"_s);
    ModelActor writer(controller->sharedContainer(), u"writer"_s);
    std::atomic<bool> stop{false};
    std::atomic<int> saves{0};
    auto writing = writer.perform([&stop, &saves](ModelContext &context) {
        while (!stop.load()) {
            Meeting meeting = testMeeting(u"Фоновая"_s, Date(1.7e9), u"done"_s);
            context.insert(meeting);
            for (int i = 0; i < 20; ++i)
                context.insert(testLine(QString(500, u'ж'), meeting));
            context.save();
            saves++;
        }
    });
    ASSERT_TRUE(waitUntil([&saves] { return saves.load() >= 5; }));
    for (int i = 0; i < 3; ++i) {
        controller->setClock([i] { return Date::now().addingSeconds(2.0 * i); });
        ASSERT_TRUE(controller->snapshotNow());
    }
    stop = true;
    runSync(std::move(writing));

    for (const QString &stamp : snapshotsIn(backups())) {
        const QString copy = QDir(backups()).filePath(u"default.store-"_s + stamp);
        EXPECT_TRUE(StorageManager::integrityCheckPasses(copy)) << stamp.toStdString();
        // Whole saves only: every copied meeting but the first has its twenty lines.
        const qint64 meetings = countRows(copy, "ZMEETING");
        EXPECT_EQ(countRows(copy, "ZUTTERANCE"), 1 + (meetings - 1) * 20);
    }
}

TEST_F(SnapshotTest, NotesAreCopiedOwnerOnlyWithinTheirLimits)
{
    addMeeting(u"Планёрка"_s);
    const QString attachments = AppSettings::StorageLocation::current().attachmentsDir();
    auto attach = [&](const QString &fileName, qint64 recordedSize, qint64 actualSize) {
        const QUuid id = QUuid::createUuid();
        Attachment attachment = testAttachment(id, u"placeholder.txt"_s, recordedSize);
        // Written as a store from elsewhere might hold it, past the checks of the record's initializer.
        attachment.setValue(Attachment::FileName, fileName);
        context().insert(attachment);
        const QString folderPath = QDir(attachments).filePath(uuidText(id));
        QDir().mkpath(folderPath);
        if (actualSize >= 0) {
            QFile file(QDir(folderPath).filePath(fileName));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(actualSize, 'n'));
        }
        return id;
    };
    const QUuid note = attach(u"итоги.md"_s, 100, 100);
    attach(u"большой.md"_s, 2 * 1048576, 2 * 1048576);      // too big by its record
    attach(u"вырос.txt"_s, 10, 1048577);                    // too big once measured
    attach(u"скан.pdf"_s, 10, 10);                          // not a note
    attach(u"пропал.txt"_s, 10, -1);                        // no file
    attach(u"../../escape.txt"_s, 10, 10);                  // a name that would leave its folder
    context().save();

    ASSERT_TRUE(controller->snapshotNow());
    const QString stamp = snapshotsIn(backups()).value(0);
    const QString notes = QDir(backups()).filePath(u"default.store-"_s + stamp + u"-notes"_s);
    const QString copied = QDir(notes).filePath(uuidText(note) + u"/итоги.md"_s);
    EXPECT_EQ(StorageManager::fileSize(copied), 100);
    EXPECT_EQ(modeOf(copied), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(copied).path()), mode_t(0700));
    EXPECT_EQ(QDir(notes).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(QDir(backups()).filePath(u"escape.txt"_s)));
    EXPECT_EQ(log.containing(u"заметок в снимке: 1; не вошли: 2 крупнее 1048576 Б, 0 за бюджетом снимка; файл не найден: 1; не скопировалось: 1"_s).size(),
              1)
        << log.containing(u"заметок"_s).join(u'\n').toStdString();
}

TEST_F(SnapshotTest, TheProbeSnapshotsOnlyWhenTheCountsChanged)
{
    addMeeting(u"Планёрка"_s);
    Date clock = Date::now();
    controller->setClock([&clock] { return clock; });
    controller->probeSnapshot();
    EXPECT_EQ(snapshotsIn(backups()).size(), 1);
    EXPECT_FALSE(controller->savedSinceProbe());

    // Same counts: nothing; and the next probe within the hour does nothing at all.
    clock = clock.addingSeconds(30);
    controller->probeSnapshot();
    EXPECT_EQ(snapshotsIn(backups()).size(), 1);

    // A save that adds a meeting: the not-before gate still holds the automatic snapshot back.
    addMeeting(u"Вторая"_s);
    EXPECT_TRUE(waitUntil([this] { return controller->savedSinceProbe(); }));
    clock = clock.addingSeconds(30);
    controller->probeSnapshot();
    EXPECT_EQ(snapshotsIn(backups()).size(), 1);

    // Six hours on, the changed counts are copied.
    clock = clock.addingSeconds(21600);
    controller->probeSnapshot();
    EXPECT_EQ(snapshotsIn(backups()).size(), 2);
    EXPECT_EQ(controller->lastSnapshotSignature(), (PersistenceController::SnapshotSignature{2, 2}));
}

TEST(SnapshotNames, StampsAndFileNamesOfOneStore)
{
    const QStringList entries = {u"default.store-20260305-140709"_s,     u"default.store-20260305-140709-wal"_s,
                                 u"default.store-20260305-140709-notes"_s, u"default.store-20260306-000000"_s,
                                 u"other.store-20260305-140709"_s,        u".lock"_s,
                                 u"default.store-garbage"_s};
    EXPECT_EQ(PersistenceController::snapshotStamps(entries, u"default.store"_s),
              (QStringList{u"20260305-140709"_s, u"20260306-000000"_s, u"garbage"_s}));
    EXPECT_EQ(PersistenceController::snapshotFileNames({u"20260305-140709"_s}, entries, u"default.store"_s),
              (QStringList{u"default.store-20260305-140709"_s, u"default.store-20260305-140709-notes"_s,
                           u"default.store-20260305-140709-wal"_s}));
}
