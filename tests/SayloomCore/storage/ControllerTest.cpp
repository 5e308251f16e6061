#include "ArchiveRecords.h"
#include "LogCapture.h"
#include "storage/PersistenceController.h"
#include "storage/StorageManager.h"
#include "storage/StoreSchemaStamp.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

void makeSqlite(const QString &path, const char *sql)
{
    QDir().mkpath(QFileInfo(path).path());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

mode_t modeOf(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

Schema schemaWithExtraProperty()
{
    static const EntitySchema extra = EntitySchema::Builder(u"StoreTestExtra"_s).attribute(0, u"id"_s, PropertyType::Uuid).build();
    Schema schema = archiveTestSchema();
    schema.entities.push_back([]() -> const EntitySchema & { return extra; });
    return schema;
}

} // namespace

TEST(StoreController, FirstStartCreatesTheStoreAndTheStampAndASecondStartKeepsTheStamp)
{
    DataFolder folder;
    LogCapture log;
    QByteArray firstStamp;
    {
        PersistenceController controller(archiveTestSchema());
        EXPECT_EQ(controller.storeURL(), folder.file(u"default.store"_s));
        EXPECT_TRUE(QFileInfo::exists(controller.storeURL()));
        EXPECT_EQ(modeOf(folder.path()), mode_t(0700));
        EXPECT_TRUE(StorageManager::hasMeetingTable(controller.storeURL()));
        EXPECT_EQ(controller.schemaStampURL(), folder.file(u".schema-stamp"_s));
        const std::optional<StoreSchemaStamp::Stamp> stamp = StoreSchemaStamp::read(controller.schemaStampURL());
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->fingerprint, controller.schemaFingerprint());
        EXPECT_EQ(stamp->fingerprint.size(), 24);
        EXPECT_FALSE(controller.schemaStampDiffers());
        firstStamp = readAll(controller.schemaStampURL());

        EXPECT_EQ(log.containing(u"путь базы: "_s).value(0),
                  u"[Sayloom][launch] путь базы: "_s + controller.storeURL() + u" (существовал до открытия=false)"_s);
        EXPECT_EQ(log.containing(u"после открытия"_s).value(0),
                  u"[Sayloom][launch] после открытия: встречи есть=нет, спикеры есть=нет, реплики есть=нет"_s);

        ModelContext &context = controller.container().mainContext();
        context.insert(testMeeting(u"Планёрка"_s, Date(1.7e9), u"done"_s));
        context.save();
    }
    log.clear();
    PersistenceController again(archiveTestSchema());
    EXPECT_EQ(readAll(again.schemaStampURL()), firstStamp);   // same build: untouched
    EXPECT_TRUE(log.containing(u"схема базы сменилась"_s).isEmpty());
    EXPECT_TRUE(log.containing(u"путь базы: "_s).value(0).endsWith(u" (существовал до открытия=true)"_s));
    // Each answer comes from its own fetch: meetings but no utterances.
    EXPECT_EQ(log.containing(u"после открытия"_s).value(0),
              u"[Sayloom][launch] после открытия: встречи есть=да, спикеры есть=нет, реплики есть=нет"_s);
}

TEST(StoreController, AStampOfAnotherSchemaIsLoggedAndReplacedAndTellsAnOlderCopy)
{
    DataFolder folder;
    LogCapture log;
    auto older = std::make_unique<PersistenceController>(archiveTestSchema());
    const QString olderFingerprint = older->schemaFingerprint();

    // A newer build opens the same store with another schema: it logs the change and restamps.
    PersistenceController newer(schemaWithExtraProperty());
    EXPECT_NE(newer.schemaFingerprint(), olderFingerprint);
    const QStringList changed = log.containing(u"схема базы сменилась"_s);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(changed[0].contains(u"была "_s + olderFingerprint + u" ("_s));
    EXPECT_TRUE(changed[0].contains(u"стала "_s + newer.schemaFingerprint() + u" ("_s));
    EXPECT_EQ(StoreSchemaStamp::read(newer.schemaStampURL())->fingerprint, newer.schemaFingerprint());
    // The older copy, still running, now learns that its saves are at risk.
    EXPECT_TRUE(older->schemaStampDiffers());
    EXPECT_FALSE(newer.schemaStampDiffers());
}

TEST(StoreController, AStaleStampWithoutAStoreIsReplacedSilently)
{
    DataFolder folder;
    QDir().mkpath(folder.path());
    StoreSchemaStamp::write(StoreSchemaStamp::Stamp{u"0123456789abcdef01234567"_s, u"0.0.1"_s, u"1"_s, Date(1e9)},
                            folder.file(u".schema-stamp"_s));
    LogCapture log;
    PersistenceController controller(archiveTestSchema());
    EXPECT_TRUE(log.containing(u"схема базы сменилась"_s).isEmpty());
    EXPECT_EQ(StoreSchemaStamp::read(controller.schemaStampURL())->fingerprint, controller.schemaFingerprint());
}

TEST(StoreSchemaStamp, FingerprintIgnoresOrderAndFollowsNames)
{
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash("Bookmark:note;Project:id,name", QCryptographicHash::Sha256).toHex().left(24));
    EXPECT_EQ(StoreSchemaStamp::fingerprint({{u"Project"_s, {u"name"_s, u"id"_s}}, {u"Bookmark"_s, {u"note"_s}}}), expected);
    EXPECT_EQ(StoreSchemaStamp::fingerprint({{u"Bookmark"_s, {u"note"_s}}, {u"Project"_s, {u"id"_s, u"name"_s}}}), expected);
    EXPECT_NE(StoreSchemaStamp::fingerprint({{u"Bookmark"_s, {u"note"_s}}, {u"Project"_s, {u"id"_s, u"title"_s}}}), expected);
    // Upper case sorts before lower case.
    const QString mixed = QString::fromLatin1(QCryptographicHash::hash("E:Z,a", QCryptographicHash::Sha256).toHex().left(24));
    EXPECT_EQ(StoreSchemaStamp::fingerprint({{u"E"_s, {u"a"_s, u"Z"_s}}}), mixed);
    const QString empty = QString::fromLatin1(QCryptographicHash::hash("E:", QCryptographicHash::Sha256).toHex().left(24));
    EXPECT_EQ(StoreSchemaStamp::fingerprint({{u"E"_s, {}}}), empty);
}

TEST(StoreSchemaStamp, ReadsOnlyWholeStamps)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u".schema-stamp"_s);
    struct Case {
        const char *text;
        bool readable;
    };
    const Case cases[] = {
        {R"({"fingerprint":"abc","appVersion":"1.0","build":"7","writtenAt":100.5,"extra":true})", true},
        {R"({"writtenAt":100.5,"build":"7","appVersion":"1.0","fingerprint":"abc"})", true},
        {R"({"fingerprint":"abc","appVersion":"1.0","writtenAt":100.5})", false},
        {R"({"fingerprint":"abc","appVersion":"1.0","build":7,"writtenAt":100.5})", false},
        {R"({"fingerprint":"abc","appVersion":"1.0","build":"7","writtenAt":"100"})", false},
        {"not json", false},
        {"[]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(path, c.text);
        const std::optional<StoreSchemaStamp::Stamp> stamp = StoreSchemaStamp::read(path);
        ASSERT_EQ(stamp.has_value(), c.readable);
        if (stamp) {
            EXPECT_EQ(stamp->writtenAt, Date(100.5 + StoreSchemaStamp::referenceEpoch));
        }
    }
    const StoreSchemaStamp::Stamp written = StoreSchemaStamp::Stamp::current(u"f"_s, std::nullopt, std::nullopt, Date(1.75e9));
    EXPECT_EQ(written.appVersion, u"—"_s);
    EXPECT_EQ(written.build, u"—"_s);
    StoreSchemaStamp::write(written, path);
    EXPECT_EQ(StoreSchemaStamp::read(path), written);
    EXPECT_FALSE(readAll(path).contains(' '));
}

TEST(StoreFileProbes, TellOurStoreFromForeignAndBrokenFiles)
{
    QTemporaryDir folder;
    const QString ours = folder.filePath(u"ours.store"_s);
    const QString foreign = folder.filePath(u"foreign.sqlite"_s);
    const QString text = folder.filePath(u"notes.txt"_s);
    const QString missing = folder.filePath(u"missing.store"_s);
    makeSqlite(ours, "CREATE TABLE ZMEETING (Z_PK INTEGER PRIMARY KEY); INSERT INTO ZMEETING VALUES (1);");
    makeSqlite(foreign, "CREATE TABLE moz_places (id INTEGER PRIMARY KEY);");
    writeFile(text, QByteArray("Это не база данных, а просто текст.\n").repeated(100));

    EXPECT_TRUE(StorageManager::hasMeetingTable(ours));
    EXPECT_TRUE(StorageManager::integrityCheckPasses(ours));
    EXPECT_FALSE(StorageManager::hasMeetingTable(foreign));
    EXPECT_TRUE(StorageManager::integrityCheckPasses(foreign));
    EXPECT_FALSE(StorageManager::hasMeetingTable(text));
    EXPECT_FALSE(StorageManager::integrityCheckPasses(text));
    EXPECT_FALSE(StorageManager::hasMeetingTable(missing));
    EXPECT_FALSE(StorageManager::integrityCheckPasses(missing));
    StorageManager::checkpointWAL(missing);
    EXPECT_FALSE(QFileInfo::exists(missing));

    EXPECT_EQ(StorageManager::storeFiles(u"/d/default.store"_s),
              (QStringList{u"/d/default.store"_s, u"/d/default.store-wal"_s, u"/d/default.store-shm"_s}));
}

TEST(StoreFileProbes, CheckpointFoldsTheLogAndAnOpenStoreCountsAsInUse)
{
    DataFolder folder;
    auto controller = std::make_unique<PersistenceController>(archiveTestSchema());
    ModelContext &context = controller->container().mainContext();
    for (int i = 0; i < 50; ++i)
        context.insert(testMeeting(u"Встреча %1"_s.arg(i), Date(1.7e9 + i), u"done"_s));
    context.save();
    EXPECT_TRUE(StorageManager::isStoreInUse(controller->storeURL()));
    const QString store = controller->storeURL();
    controller.reset();
    EXPECT_FALSE(StorageManager::isStoreInUse(store));
    StorageManager::checkpointWAL(store);
    EXPECT_EQ(StorageManager::fileSize(store + u"-wal"_s), 0);
    EXPECT_TRUE(StorageManager::integrityCheckPasses(store));
}

TEST(StoreController, RefusesAForbiddenProcessBeforeTouchingAnyFile)
{
    DataFolder folder;
    PersistenceController::setStoreForbidden(true);
    try {
        PersistenceController controller(archiveTestSchema());
        ADD_FAILURE() << "opened";
    } catch (const PersistenceError &error) {
        EXPECT_EQ(error.kind(), PersistenceError::Case::Forbidden);
    }
    PersistenceController::setStoreForbidden(false);
    EXPECT_FALSE(QFileInfo::exists(folder.path()));
}

TEST(StoreController, RefusesAStoreThatIsNotOurs)
{
    DataFolder folder;
    makeSqlite(folder.file(u"default.store"_s), "CREATE TABLE moz_places (id INTEGER PRIMARY KEY);");
    try {
        PersistenceController controller(archiveTestSchema());
        ADD_FAILURE() << "opened";
    } catch (const PersistenceError &error) {
        EXPECT_EQ(error.kind(), PersistenceError::Case::CannotOpen);
        EXPECT_TRUE(error.message().startsWith(u"Failed to create ModelContainer: "_s));
    }
}

TEST(TestRunGuard, KeepsTestsInsideTheTemporaryFolder)
{
    QTemporaryDir temporary;
    const QString inside = temporary.filePath(u"Data/default.store"_s);
    EXPECT_TRUE(PersistenceController::isInside(inside, QDir::tempPath()));
    EXPECT_FALSE(PersistenceController::isInside(QDir::tempPath(), QDir::tempPath()));
    EXPECT_FALSE(PersistenceController::isInside(QDir::tempPath() + u"-other/x"_s, QDir::tempPath()));

    // A link outside the temporary folder that resolves into it passes.
    QTemporaryDir outside(QDir::homePath() + u"/guard-XXXXXX"_s);
    ASSERT_TRUE(outside.isValid());
    const QString link = outside.filePath(u"link"_s);
    ASSERT_TRUE(QFile::link(temporary.path(), link));
    EXPECT_NO_THROW(PersistenceController::guardTestStore(link + u"/default.store"_s));
    EXPECT_THROW(PersistenceController::guardTestStore(outside.filePath(u"default.store"_s)), PersistenceError);
    EXPECT_THROW(PersistenceController::guardTestStore(QDir::tempPath()), PersistenceError);
}

TEST(LegacyStore, MovesOurOldStoreInOnceAndLeavesForeignFilesAlone)
{
    const QString legacy = AppSettings::StorageLocation::legacyStoreURL();
    auto cleanLegacy = [&] {
        for (const QString &file : StorageManager::storeFiles(legacy))
            QFile::remove(file);
    };
    {
        SCOPED_TRACE("our store with a write-ahead log, and a stale target log");
        DataFolder folder;
        cleanLegacy();
        makeSqlite(legacy, "CREATE TABLE ZMEETING (Z_PK INTEGER PRIMARY KEY);");
        writeFile(legacy + u"-wal"_s, "");
        writeFile(folder.file(u"default.store-wal"_s), "stale");
        LogCapture log;
        PersistenceController::migrateLegacyStore(folder.file(u"default.store"_s));
        EXPECT_FALSE(QFileInfo::exists(legacy));
        EXPECT_FALSE(QFileInfo::exists(legacy + u"-wal"_s));
        EXPECT_TRUE(StorageManager::hasMeetingTable(folder.file(u"default.store"_s)));
        EXPECT_EQ(StorageManager::fileSize(folder.file(u"default.store-wal"_s)), 0);
        EXPECT_FALSE(QFileInfo::exists(folder.file(u"default.store-shm"_s)));
        EXPECT_EQ(log.containing(u"база перенесена из общего пути"_s).size(), 1);
    }
    {
        SCOPED_TRACE("a foreign database");
        DataFolder folder;
        cleanLegacy();
        makeSqlite(legacy, "CREATE TABLE other (x);");
        LogCapture log;
        PersistenceController::migrateLegacyStore(folder.file(u"default.store"_s));
        EXPECT_TRUE(QFileInfo::exists(legacy));
        EXPECT_FALSE(QFileInfo::exists(folder.file(u"default.store"_s)));
        EXPECT_EQ(log.lines(), QStringList{u"[Sayloom][migrate] общий default.store не наш (нет ZMEETING) — не трогаю."_s});
    }
    {
        SCOPED_TRACE("the data folder already has a store");
        DataFolder folder;
        cleanLegacy();
        makeSqlite(legacy, "CREATE TABLE ZMEETING (Z_PK INTEGER PRIMARY KEY);");
        makeSqlite(folder.file(u"default.store"_s), "CREATE TABLE ZMEETING (Z_PK INTEGER PRIMARY KEY, ZX);");
        LogCapture log;
        PersistenceController::migrateLegacyStore(folder.file(u"default.store"_s));
        EXPECT_TRUE(QFileInfo::exists(legacy));
        EXPECT_TRUE(log.lines().isEmpty());
    }
    cleanLegacy();
}

TEST(StoreController, TheDelayedProbeCountsInAContextOfItsOwn)
{
    DataFolder folder;
    PersistenceController controller(archiveTestSchema());
    ModelContext &context = controller.container().mainContext();
    const Meeting meeting = testMeeting(u"Планёрка"_s, Date(1.7e9), u"done"_s);
    context.insert(meeting);
    context.insert(testLine(u"раз"_s, meeting));
    context.insert(testLine(u"два"_s, meeting));
    context.save();
    LogCapture log;
    controller.probeAfterLaunch(std::chrono::milliseconds(10));
    EXPECT_TRUE(waitUntil([&log] { return !log.containing(u"после запуска"_s).isEmpty(); }));
    EXPECT_EQ(log.containing(u"после запуска"_s).value(0), u"[Sayloom][launch] после запуска: встреч=1, спикеров=0, реплик=2"_s);
}

TEST(StoreController, TheGraphicalLaunchOpensOneSharedStoreAndSnapshotsIt)
{
    DataFolder folder;
    {
        PersistenceController seed(archiveTestSchema());
        seed.container().mainContext().insert(testMeeting(u"Планёрка"_s, Date(1.7e9), u"done"_s, u"OLD"_s));
        seed.container().mainContext().save();
    }
    QDir().mkpath(folder.file(u"Recordings/OLD"_s));
    AppSettings::store().setBool(AppSettings::autoDeleteAudioKey, true);
    PersistenceController &controller = PersistenceController::openForGraphicalLaunch();
    EXPECT_EQ(&PersistenceController::shared(), &controller);
    EXPECT_EQ(controller.storeURL(), folder.file(u"default.store"_s));
    EXPECT_EQ(PersistenceController::snapshotStamps(QDir(controller.backupsFolder()).entryList(QDir::Files), u"default.store"_s).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder.file(u"Recordings/OLD"_s)));
}
