#include "ArchiveRecords.h"
#include "storage/LifecycleLog.h"
#include "storage/PersistenceController.h"
#include "storage/StorageManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

qint64 meetingsIn(PersistenceController &controller)
{
    return controller.container().mainContext().fetchCount(FetchDescriptor<Meeting>{});
}

} // namespace

TEST(DataFolderMove, AMoveAskedForIsCarriedOutAtTheNextStartWithNothingLost)
{
    DataFolder data;
    const QString target = data.parent() + u"/Elsewhere/Sayloom"_s;
    auto controller = std::make_unique<PersistenceController>(archiveTestSchema());
    ModelContext &context = controller->container().mainContext();
    for (int i = 0; i < 3; ++i)
        context.insert(testMeeting(u"Встреча %1"_s.arg(i), Date(1.7e9 + i), u"done"_s, u"REC-%1"_s.arg(i)));
    context.save();
    ASSERT_TRUE(controller->snapshotNow());
    writeFile(data.file(u"Recordings/REC-0/mic.m4a"_s), QByteArray(5000, 'm'));
    writeFile(data.file(u"Recordings/REC-0/.hidden"_s), "h");
    writeFile(data.file(u"Attachments/A/notes.md"_s), "# итоги");
    writeFile(data.file(u"talk-hints.jsonl"_s), "{}\n");
    LifecycleLog::log(u"запись завершена"_s);

    StorageManager::migrate(AppSettings::StorageLocation::custom(target));
    // Nothing moves while the store is open: the move waits for the next start.
    ASSERT_TRUE(StorageManager::pendingMove());
    EXPECT_EQ(AppSettings::StorageLocation::current().dataDir, data.path());
    EXPECT_FALSE(QFileInfo::exists(target));

    // A save after the request still lands in the store that is moved.
    context.insert(testMeeting(u"После запроса"_s, Date(1.8e9), u"done"_s));
    context.save();
    controller.reset();   // the application quits

    controller = std::make_unique<PersistenceController>(archiveTestSchema());   // and starts again
    ASSERT_TRUE(StorageManager::lastMoveOutcome());
    EXPECT_EQ(StorageManager::lastMoveOutcome()->failure, std::nullopt);
    EXPECT_FALSE(StorageManager::pendingMove());
    EXPECT_EQ(AppSettings::StorageLocation::current(), AppSettings::StorageLocation::custom(target));
    EXPECT_EQ(AppSettings::text(AppSettings::dataDirectoryKey), target);
    EXPECT_EQ(controller->storeURL(), target + u"/default.store"_s);
    EXPECT_EQ(meetingsIn(*controller), 4);
    EXPECT_EQ(modeOf(target), mode_t(0700));
    EXPECT_EQ(readAll(target + u"/Recordings/REC-0/mic.m4a"_s).size(), 5000);
    EXPECT_TRUE(QFileInfo::exists(target + u"/Recordings/REC-0/.hidden"_s));
    EXPECT_EQ(readAll(target + u"/Attachments/A/notes.md"_s), QByteArray("# итоги"));
    EXPECT_EQ(readAll(target + u"/talk-hints.jsonl"_s), QByteArray("{}\n"));
    EXPECT_TRUE(QFileInfo::exists(target + u"/.schema-stamp"_s));

    // The old folder keeps only what does not move.
    EXPECT_FALSE(QFileInfo::exists(data.file(u"default.store"_s)));
    EXPECT_FALSE(QFileInfo::exists(data.file(u"Recordings"_s)));
    EXPECT_FALSE(QFileInfo::exists(data.file(u"Attachments"_s)));
    EXPECT_FALSE(QFileInfo::exists(data.file(u"talk-hints.jsonl"_s)));
    EXPECT_TRUE(QFileInfo::exists(data.file(u"Backups"_s)));
    EXPECT_TRUE(QFileInfo::exists(data.file(u"recording-lifecycle.log"_s)));

    // Moving back to the standard location removes the setting.
    StorageManager::migrate(AppSettings::StorageLocation::standard());
    controller.reset();
    controller = std::make_unique<PersistenceController>(archiveTestSchema());
    EXPECT_EQ(StorageManager::lastMoveOutcome()->failure, std::nullopt);
    EXPECT_FALSE(AppSettings::store().object(AppSettings::dataDirectoryKey).isValid());
    EXPECT_EQ(controller->storeURL(), AppSettings::StorageLocation::standard().storeURL);
    EXPECT_EQ(meetingsIn(*controller), 4);
    controller.reset();
    QDir(AppSettings::StorageLocation::standard().dataDir).removeRecursively();
}

TEST(DataFolderMove, RefusesWhatWouldLoseOrOverwriteData)
{
    DataFolder data;
    const QString target = data.parent() + u"/Target/Sayloom"_s;
    auto expectRefusal = [](const AppSettings::StorageLocation &location, StorageManager::MigrationError::Case expected) {
        try {
            StorageManager::migrate(location);
            ADD_FAILURE() << "accepted";
        } catch (const StorageManager::MigrationError &error) {
            EXPECT_EQ(error.kind(), expected) << error.message().toStdString();
        }
        EXPECT_FALSE(StorageManager::pendingMove());
    };
    expectRefusal(AppSettings::StorageLocation::custom(data.path() + u"/."_s), StorageManager::MigrationError::Case::SameLocation);
    expectRefusal(AppSettings::StorageLocation::custom(data.path() + u"/../Data"_s), StorageManager::MigrationError::Case::SameLocation);

    StorageManager::setActivityCheck([] { return std::optional<QString>(u"запись"_s); });
    expectRefusal(AppSettings::StorageLocation::custom(target), StorageManager::MigrationError::Case::Busy);
    StorageManager::setActivityCheck({});

    for (const QString &occupant : {u"default.store"_s, u"Recordings/"_s, u"Attachments/"_s}) {
        SCOPED_TRACE(occupant.toStdString());
        QDir(target).removeRecursively();
        if (occupant.endsWith(u'/'))
            QDir().mkpath(target + u'/' + occupant);
        else
            writeFile(target + u'/' + occupant, "x");
        expectRefusal(AppSettings::StorageLocation::custom(target), StorageManager::MigrationError::Case::TargetOccupied);
    }
}

TEST(DataFolderMove, AStoreOpenElsewhereAtStartPostponesTheMove)
{
    DataFolder data;
    const QString target = data.parent() + u"/Later/Sayloom"_s;
    {
        PersistenceController controller(archiveTestSchema());
        controller.container().mainContext().insert(testMeeting(u"Встреча"_s, Date(1.7e9), u"done"_s));
        controller.container().mainContext().save();
    }
    StorageManager::migrate(AppSettings::StorageLocation::custom(target));
    // Another program still has the store open (a connection of its own).
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(data.file(u"default.store"_s)).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM ZMEETING", nullptr, nullptr, nullptr), SQLITE_OK);
    std::optional<StorageManager::MoveOutcome> outcome = StorageManager::performPendingMove();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->failure, StorageManager::MigrationError::storeInUse().message());
    EXPECT_TRUE(StorageManager::pendingMove());
    EXPECT_FALSE(QFileInfo::exists(target));
    sqlite3_close(other);

    PersistenceController controller(archiveTestSchema());
    EXPECT_EQ(controller.storeURL(), target + u"/default.store"_s);
    EXPECT_EQ(meetingsIn(controller), 1);
}

TEST(DataFolderMove, CopyVerifiesTheStoreAndKeepsTheSourceOnFailure)
{
    DataFolder data;
    {
        PersistenceController controller(archiveTestSchema());
        controller.container().mainContext().insert(testMeeting(u"Встреча"_s, Date(1.7e9), u"done"_s));
        controller.container().mainContext().save();
    }
    writeFile(data.file(u"Recordings/R/system.m4a"_s), "audio");
    // A target whose folder cannot be made: the copy fails and the source stays whole.
    const QString blocker = data.parent() + u"/blocked"_s;
    writeFile(blocker, "a file where a folder should be");
    const AppSettings::StorageLocation source = AppSettings::StorageLocation::current();
    EXPECT_THROW(StorageManager::copyData(source, AppSettings::StorageLocation::custom(blocker + u"/Sayloom"_s)),
                 StorageManager::MigrationError);
    EXPECT_TRUE(StorageManager::integrityCheckPasses(source.storeURL));
    EXPECT_EQ(readAll(data.file(u"Recordings/R/system.m4a"_s)), QByteArray("audio"));
}
