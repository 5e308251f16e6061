// A store opened for reading only: it reads beside a connection that holds the file, never
// creates, migrates or changes it, and refuses a store of another schema version.

#include "TestRecords.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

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

StoreOptions readOnly()
{
    StoreOptions options;
    options.readOnly = true;
    return options;
}

void setStoredVersion(const QString &path, int version)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray sql = "UPDATE Z_METADATA SET ZVALUE = " + QByteArray::number(version) + " WHERE ZKEY = 'schemaVersion'";
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

TEST(ReadOnlyStore, ReadsBesideTheWriterAndNeverChangesTheFile)
{
    StoreFolder folder;
    auto writer = ModelContainer::open(testSchema(), folder.path());
    writer->mainContext().insert(Meeting(QUuid::createUuid(), u"Встреча"_s, Date(1), 1, u"done"_s));
    writer->mainContext().save();

    auto reader = ModelContainer::open(testSchema(), folder.path(), readOnly());
    ASSERT_EQ(reader->mainContext().fetch(FetchDescriptor<Meeting>()).size(), 1);
    // What the writer saves later is seen by a new read.
    writer->mainContext().insert(Meeting(QUuid::createUuid(), u"Вторая"_s, Date(2), 1, u"done"_s));
    writer->mainContext().save();
    EXPECT_EQ(reader->mainContext().fetchCount(FetchDescriptor<Meeting>()), 2);
    writer.reset();

    const QByteArray before = fileDigest(folder.path());
    reader->mainContext().insert(Meeting(QUuid::createUuid(), u"Лишняя"_s, Date(3), 1, u"done"_s));
    EXPECT_THROW(reader->mainContext().save(), StoreError);
    reader.reset();
    EXPECT_EQ(fileDigest(folder.path()), before);
}

TEST(ReadOnlyStore, RefusesWhatItWouldHaveToCreateOrMigrate)
{
    StoreFolder folder;
    EXPECT_THROW(ModelContainer::open(testSchema(), folder.path(), readOnly()), StoreError);
    EXPECT_FALSE(QFile::exists(folder.path()));

    const int current = 2;
    ModelContainer::open(testSchema(current), folder.path());
    struct Case {
        int stored;
        StoreError::Case refusal;
    };
    // One version below would need a migration, one above is newer.
    for (const Case c : {Case{current - 1, StoreError::Case::CannotOpen}, Case{current + 1, StoreError::Case::NewerVersion}}) {
        setStoredVersion(folder.path(), c.stored);
        const QByteArray stamped = fileDigest(folder.path());
        try {
            ModelContainer::open(testSchema(current), folder.path(), readOnly());
            ADD_FAILURE() << "a store of version " << c.stored << " opened";
        } catch (const StoreError &error) {
            EXPECT_EQ(error.kind(), c.refusal) << c.stored;
        }
        EXPECT_EQ(fileDigest(folder.path()), stamped);
        EXPECT_EQ(ModelContainer::storedVersion(folder.path()), c.stored);
    }
    setStoredVersion(folder.path(), current);
    EXPECT_NO_THROW(ModelContainer::open(testSchema(current), folder.path(), readOnly()));
}
