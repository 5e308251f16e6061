#include "TestRecords.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

// The meeting record as a later version declares it: one more property with a default.
class MeetingV2 : public Record {
public:
    enum Property { Id, Title, StartedAt, Duration, ProcessingState, ColorIndex, HasImproved };
    static const EntitySchema &schemaMetadata()
    {
        static const EntitySchema schema = EntitySchema::Builder(u"Meeting"_s)
                                               .attribute(Id, u"id"_s, PropertyType::Uuid)
                                               .attribute(Title, u"title"_s, PropertyType::Text)
                                               .attribute(StartedAt, u"startedAt"_s, PropertyType::Date)
                                               .attribute(Duration, u"duration"_s, PropertyType::Double)
                                               .attribute(ProcessingState, u"processingState"_s, PropertyType::Text)
                                               .attribute(ColorIndex, u"colorIndex"_s, PropertyType::Int, Value(qint64(-1)))
                                               .attribute(HasImproved, u"hasImproved"_s, PropertyType::Bool, Value(false))
                                               .build();
        return schema;
    }
    explicit MeetingV2(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}
    QString title() const { return get<QString>(Title); }
    qint64 colorIndex() const { return get<qint64>(ColorIndex); }
    bool hasImproved() const { return get<bool>(HasImproved); }
};

Schema versionTwo(std::function<void(MigrationContext &)> step)
{
    Schema schema;
    schema.version = 2;
    schema.entities = {&MeetingV2::schemaMetadata};
    schema.migrations = {MigrationStep{1, std::move(step)}};
    return schema;
}

void createVersionOne(const QString &path)
{
    auto container = ModelContainer::open(testSchema(1), path);
    for (const QString &title : {u"Первая"_s, u"Вторая"_s}) {
        Meeting meeting(QUuid::createUuid(), title, Date(1), 1, u"done"_s);
        container->mainContext().insert(meeting);
        Utterance line(QUuid::createUuid(), 0, 1, u"улучшено"_s, u"исправлено"_s);
        line.setMeeting(meeting);
    }
    container->mainContext().save();
}

} // namespace

TEST(StoreMigration, OlderStoreMovesForwardWithDefaultsAndSteps)
{
    StoreFolder folder;
    createVersionOne(folder.path());
    auto container = ModelContainer::open(versionTwo([](MigrationContext &sql) {
                                              sql.execute(u"UPDATE ZMEETING SET ZHASIMPROVED = 1 WHERE Z_PK IN "
                                                          u"(SELECT ZMEETING FROM ZUTTERANCE WHERE ZCORRECTEDTEXT IS NOT NULL)"_s);
                                          }),
                                          folder.path());
    EXPECT_EQ(ModelContainer::storedVersion(folder.path()), 2);
    FetchDescriptor<MeetingV2> all;
    all.sortBy = {{u"title"_s, true}};
    QList<MeetingV2> meetings = container->mainContext().fetch(all);
    ASSERT_EQ(meetings.size(), 2);
    EXPECT_EQ(meetings[0].colorIndex(), -1) << "an added column gets its declared default";
    EXPECT_TRUE(meetings[0].hasImproved()) << "the step ran after the columns were added";
}

TEST(StoreMigration, FailedStepLeavesTheStoreAtItsVersion)
{
    StoreFolder folder;
    createVersionOne(folder.path());
    try {
        ModelContainer::open(versionTwo([](MigrationContext &sql) { sql.execute(u"UPDATE ZNOSUCHTABLE SET X = 1"_s); }),
                             folder.path());
        FAIL();
    } catch (const StoreError &error) {
        EXPECT_EQ(error.kind(), StoreError::Case::MigrationFailed);
    }
    EXPECT_EQ(ModelContainer::storedVersion(folder.path()), 1);
    auto container = ModelContainer::open(testSchema(1), folder.path());
    EXPECT_EQ(container->mainContext().fetchCount(FetchDescriptor<Meeting>()), 2);
    // The column of the failed version was not added either.
    sqlite3 *db = nullptr;
    sqlite3_open(folder.path().toUtf8().constData(), &db);
    EXPECT_NE(sqlite3_exec(db, "SELECT ZHASIMPROVED FROM ZMEETING", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}
