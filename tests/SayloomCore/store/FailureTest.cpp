#include "TestRecords.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

void runSql(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char *message = nullptr;
    int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    EXPECT_EQ(code, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

StoreError::Case openFailure(const QString &path, const Schema &schema = testSchema(), StoreOptions options = {})
{
    try {
        ModelContainer::open(schema, path, options);
    } catch (const StoreError &error) {
        EXPECT_FALSE(error.message().isEmpty());
        return error.kind();
    }
    ADD_FAILURE() << "the store opened";
    return StoreError::Case::Misuse;
}

void createStoreWithOneMeeting(const QString &path, const QString &title = u"Встреча"_s)
{
    auto container = ModelContainer::open(testSchema(), path);
    Meeting meeting(QUuid::createUuid(), title, Date(1), 1, u"done"_s);
    container->mainContext().insert(meeting);
    container->mainContext().save();
}

qint64 meetingCount(const QString &path)
{
    auto container = ModelContainer::open(testSchema(), path);
    return container->mainContext().fetchCount(FetchDescriptor<Meeting>());
}

} // namespace

TEST(StoreFailures, FileThatIsNotADatabaseIsRefusedAndLeftAsItWas)
{
    StoreFolder folder;
    QFile file(folder.path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("Это не база данных, а просто текст.\n").repeated(200));
    file.close();
    QByteArray before = fileDigest(folder.path());
    EXPECT_EQ(openFailure(folder.path()), StoreError::Case::NotADatabase);
    EXPECT_EQ(fileDigest(folder.path()), before);
    EXPECT_FALSE(QFile::exists(folder.path() + u"-wal"_s));
}

TEST(StoreFailures, ForeignDatabaseIsRefusedAndLeftAsItWas)
{
    StoreFolder folder;
    runSql(folder.path(), "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes (body) VALUES ('x');");
    QByteArray before = fileDigest(folder.path());
    try {
        ModelContainer::open(testSchema(), folder.path());
        FAIL();
    } catch (const StoreError &error) {
        EXPECT_EQ(error.kind(), StoreError::Case::ForeignDatabase);
        EXPECT_TRUE(error.message().contains(u"другой программы"_s)) << error.message().toStdString();
    }
    EXPECT_EQ(fileDigest(folder.path()), before);
}

TEST(StoreFailures, NewerSchemaVersionIsRefusedNeverOverwritten)
{
    StoreFolder folder;
    createStoreWithOneMeeting(folder.path());
    runSql(folder.path(), "UPDATE Z_METADATA SET ZVALUE = 7 WHERE ZKEY = 'schemaVersion'");
    QByteArray before = fileDigest(folder.path());
    try {
        ModelContainer::open(testSchema(1), folder.path());
        FAIL();
    } catch (const StoreError &error) {
        EXPECT_EQ(error.kind(), StoreError::Case::NewerVersion);
        EXPECT_TRUE(error.message().contains(u"версия схемы 7"_s)) << error.message().toStdString();
    }
    EXPECT_EQ(fileDigest(folder.path()), before);
    EXPECT_EQ(ModelContainer::storedVersion(folder.path()), 7);
}

TEST(StoreFailures, MissingFolderGivesAnErrorAndCreatesNothing)
{
    StoreFolder folder;
    EXPECT_EQ(openFailure(folder.path(u"absent/default.store"_s)), StoreError::Case::CannotOpen);
    EXPECT_FALSE(QFile::exists(folder.path(u"absent"_s)));
}

TEST(StoreFailures, LockedFileFailsOpenAndSaveWithoutChanges)
{
    StoreFolder folder;
    createStoreWithOneMeeting(folder.path());
    StoreOptions quick;
    quick.busyTimeout = std::chrono::milliseconds(100);

    // Another program holds a write transaction: opening still works, saving does not.
    auto container = ModelContainer::open(testSchema(), folder.path(), quick);
    sqlite3 *other = nullptr;
    sqlite3_open(folder.path().toUtf8().constData(), &other);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO ZMEETING (ZTITLE) VALUES ('чужая');", nullptr, nullptr, nullptr),
              SQLITE_OK);
    Meeting meeting(QUuid::createUuid(), u"Новая"_s, Date(2), 1, u"done"_s);
    container->mainContext().insert(meeting);
    try {
        container->mainContext().save();
        FAIL();
    } catch (const StoreError &error) {
        EXPECT_EQ(error.kind(), StoreError::Case::Locked);
        EXPECT_TRUE(error.message().contains(u"занято"_s)) << error.message().toStdString();
    }
    EXPECT_TRUE(container->mainContext().hasChanges());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    container->mainContext().save();
    container.reset();

    // Another program holds the file exclusively: even opening fails.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(openFailure(folder.path(), testSchema(), quick), StoreError::Case::Locked);
    sqlite3_close(other);
    EXPECT_EQ(meetingCount(folder.path()), 2);
}

TEST(StoreFailures, FullDiskFailsTheSaveAndKeepsEverything)
{
    StoreFolder folder;
    createStoreWithOneMeeting(folder.path());
    StoreOptions small;
    small.maxPageCount = 12;
    auto container = ModelContainer::open(testSchema(), folder.path(), small);
    ModelContext &context = container->mainContext();
    Meeting meeting(QUuid::createUuid(), u"Большая"_s, Date(3), 1, u"done"_s);
    context.insert(meeting);
    for (int i = 0; i < 2000; ++i) {
        Utterance line(QUuid::createUuid(), i, i + 1, u"Реплика номер %1, достаточно длинная, чтобы занять место"_s.arg(i));
        line.setMeeting(meeting);
    }
    try {
        context.save();
        FAIL();
    } catch (const StoreError &error) {
        EXPECT_EQ(error.kind(), StoreError::Case::DiskFull);
        EXPECT_TRUE(error.message().contains(u"места"_s)) << error.message().toStdString();
    }
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(meeting.utterances().size(), 2000);
    EXPECT_EQ(context.fetchCount(FetchDescriptor<Meeting>{{}, {}, {}, 0, {}, false}), 1);
    container.reset();
    EXPECT_EQ(meetingCount(folder.path()), 1);
}

TEST(StoreFailures, ReadOnlyFileIsRefused)
{
    if (qEnvironmentVariableIsSet("SAYLOOM_STORE_READONLY_CHILD")) {
        // In the child, running as an unprivileged user who may read but not write the file.
        try {
            ModelContainer::open(testSchema(), qEnvironmentVariable("SAYLOOM_STORE_READONLY_CHILD"));
            ADD_FAILURE() << "opened a read-only store";
        } catch (const StoreError &error) {
            EXPECT_EQ(error.kind(), StoreError::Case::ReadOnly) << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(u"только для чтения"_s)) << error.message().toStdString();
        }
        return;
    }
    // Root writes any file, so the check runs in a child process under another user. The private
    // temporary folder of the test run is closed to that user; the build folder is not.
    QTemporaryDir folder(QStringLiteral(SAYLOOM_BINARY_DIR) + u"/store-readonly-XXXXXX"_s);
    ASSERT_TRUE(folder.isValid());
    QString path = folder.filePath(u"default.store"_s);
    createStoreWithOneMeeting(path);
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    QByteArray before = fileDigest(path);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"SAYLOOM_STORE_READONLY_CHILD"_s, path);
    child.setProcessEnvironment(environment);
    child.start(u"setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                QCoreApplication::applicationFilePath(),
                                u"--gtest_filter=StoreFailures.ReadOnlyFileIsRefused"_s});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(fileDigest(path), before);
}
