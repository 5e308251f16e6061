#include "people/PeopleDirectory.h"

#include "TestSupport.h"
#include "records/ArchiveSchema.h"
#include "records/Records.h"
#include "store/ModelActor.h"
#include "store/Store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// Counts a signal's emissions.
struct Counter {
    int value = 0;
    template <class Signal>
    Counter(PeopleDirectory *directory, Signal signal)
    {
        QObject::connect(directory, signal, directory, [this] { ++value; });
    }
    int count() const { return value; }
};

QStringList namesOf(const QList<Speaker> &people)
{
    QStringList names;
    for (const Speaker &person : people)
        names.append(person.name());
    return names;
}

// A store file on disk with a few people and voices.
class PeopleStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        container = ModelContainer::open(ArchiveSchema::schema(), folder.filePath(u"default.store"_s));
        add(u"Собеседник 10"_s, true);
        add(u"Собеседник 2"_s, true);
        add(u"анна Петрова"_s, true);
        add(u"Собеседник 3"_s, false);   // an unnamed voice: not in the directory
        add(u"Я"_s, false, true);
        context().save();
        settle();   // the container's notice of this save
    }

    ModelContext &context() { return container->mainContext(); }

    Speaker add(const QString &name, bool named, bool owner = false)
    {
        Speaker speaker(QUuid::createUuid(), name, std::nullopt, std::nullopt, named, owner);
        context().insert(speaker);
        return speaker;
    }

    Speaker find(const QString &name)
    {
        for (const Speaker &speaker : context().fetch(FetchDescriptor<Speaker>())) {
            if (speaker.name() == name)
                return speaker;
        }
        return Speaker(std::shared_ptr<BackingData>());
    }

    // Lets queued refreshes run.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QTemporaryDir folder;
    std::shared_ptr<ModelContainer> container;
};

} // namespace

TEST_F(PeopleStore, FirstUseLoadsAndSortsByNameWithNumbersByValue)
{
    PeopleDirectory directory(context());
    Counter refreshes(&directory, &PeopleDirectory::refreshed);
    // A save before the first use is ignored: nothing cached, no refresh.
    add(u"Борис Смирнов"_s, true);
    context().save();
    settle();
    EXPECT_EQ(refreshes.count(), 0);

    EXPECT_EQ(namesOf(directory.peopleByName()),
              (QStringList{u"анна Петрова"_s, u"Борис Смирнов"_s, u"Собеседник 2"_s, u"Собеседник 10"_s, u"Я"_s}));
    EXPECT_EQ(namesOf(directory.namedPeople()),
              (QStringList{u"Собеседник 10"_s, u"Собеседник 2"_s, u"анна Петрова"_s, u"Борис Смирнов"_s}));
    EXPECT_EQ(namesOf(directory.localUserSpeakers()), QStringList{u"Я"_s});
    EXPECT_EQ(directory.revision(), 0);
}

TEST_F(PeopleStore, StableOrderForEqualNamesAndOwnerNamedToo)
{
    Speaker owner = find(u"Я"_s);
    owner.setIsNamed(true);
    owner.setName(u"Анна Петрова"_s);
    context().save();
    PeopleDirectory directory(context());
    EXPECT_EQ(namesOf(directory.localUserSpeakers()), QStringList{u"Анна Петрова"_s});
    EXPECT_FALSE(namesOf(directory.namedPeople()).contains(u"Анна Петрова"_s));
    // «анна Петрова» and «Анна Петрова» compare equal: they keep their fetch order.
    EXPECT_EQ(namesOf(directory.peopleByName()).mid(0, 2), (QStringList{u"анна Петрова"_s, u"Анна Петрова"_s}));
}

TEST_F(PeopleStore, SavesOfOtherRecordsLeaveItAlone)
{
    PeopleDirectory directory(context());
    directory.namedPeople();
    Counter refreshes(&directory, &PeopleDirectory::refreshed);
    context().insert(Meeting(QUuid::createUuid(), u"Планёрка"_s, Date::now()));
    context().save();
    settle();
    EXPECT_EQ(refreshes.count(), 0);
    EXPECT_EQ(directory.revision(), 0);
}

TEST_F(PeopleStore, SeveralSavesOneRefresh)
{
    PeopleDirectory directory(context());
    directory.namedPeople();
    Counter refreshes(&directory, &PeopleDirectory::refreshed);
    Counter revisions(&directory, &PeopleDirectory::revisionChanged);
    for (int i = 0; i < 3; ++i) {
        add(u"Новый %1"_s.arg(i), true);
        context().save();
    }
    ASSERT_TRUE(waitUntil([&] { return refreshes.count() >= 1; }));
    settle();
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_EQ(revisions.count(), 1);
    EXPECT_EQ(directory.namedPeople().size(), 6);
}

TEST_F(PeopleStore, RenameKeepsRevisionAndResorts)
{
    PeopleDirectory directory(context());
    directory.namedPeople();
    Counter refreshes(&directory, &PeopleDirectory::refreshed);
    find(u"анна Петрова"_s).setName(u"Юлия Петрова"_s);
    context().save();
    ASSERT_TRUE(waitUntil([&] { return refreshes.count() == 1; }));
    EXPECT_EQ(directory.revision(), 0);
    EXPECT_EQ(namesOf(directory.peopleByName()).last(2), (QStringList{u"Юлия Петрова"_s, u"Я"_s}));

    // Naming a voice changes membership.
    find(u"Собеседник 3"_s).setIsNamed(true);
    context().save();
    ASSERT_TRUE(waitUntil([&] { return refreshes.count() == 2; }));
    EXPECT_EQ(directory.revision(), 1);
}

TEST_F(PeopleStore, DeletionPrunesOnce)
{
    PeopleDirectory directory(context());
    directory.namedPeople();
    Counter refreshes(&directory, &PeopleDirectory::refreshed);
    // Pruned when the save is handled, before the refresh.
    int refreshesWhenPruned = -1;
    QStringList namesWhenPruned;
    QObject::connect(&directory, &PeopleDirectory::revisionChanged, &directory, [&] {
        refreshesWhenPruned = refreshes.count();
        namesWhenPruned = namesOf(directory.peopleByName());
    });
    context().remove(find(u"Собеседник 2"_s));
    context().save();
    ASSERT_TRUE(waitUntil([&] { return refreshes.count() == 1; }));
    settle();
    EXPECT_EQ(refreshesWhenPruned, 0);
    EXPECT_EQ(namesWhenPruned, (QStringList{u"анна Петрова"_s, u"Собеседник 10"_s, u"Я"_s}));
    EXPECT_EQ(directory.revision(), 1);
    EXPECT_EQ(directory.namedPeople().size(), 2);
}

TEST_F(PeopleStore, BackgroundSavesReachIt)
{
    PeopleDirectory directory(context());
    directory.namedPeople();
    ModelActor worker(container, u"people-worker"_s);
    runSync(worker.perform([](ModelContext &background) {
        background.insert(Speaker(QUuid::createUuid(), u"Фоновый Человек"_s, std::nullopt, std::nullopt, true));
        background.save();
    }));
    ASSERT_TRUE(waitUntil([&] { return directory.revision() == 1; }));
    EXPECT_TRUE(namesOf(directory.namedPeople()).contains(u"Фоновый Человек"_s));

    // A deletion in the background context prunes the main context's record once.
    const QUuid gone = find(u"Собеседник 10"_s).id();
    runSync(worker.perform([gone](ModelContext &background) {
        FetchDescriptor<Speaker> byId;
        byId.predicate = Predicate::equal(u"id"_s, gone);
        for (const Speaker &speaker : background.fetch(byId))
            background.remove(speaker);
        background.save();
    }));
    ASSERT_TRUE(waitUntil([&] { return directory.revision() == 2; }));
    settle();
    EXPECT_EQ(directory.revision(), 2);
    EXPECT_FALSE(namesOf(directory.namedPeople()).contains(u"Собеседник 10"_s));
}

TEST(PeopleDirectorySort, NumbersByValueCaseInsensitive)
{
    QList<Speaker> people;
    for (const QString &name : {u"Собеседник 10"_s, u"собеседник 2"_s, u"Собеседник 1"_s, u"Алла"_s})
        people.append(Speaker(QUuid::createUuid(), name));
    PeopleDirectory::sortByName(people);
    EXPECT_EQ(namesOf(people), (QStringList{u"Алла"_s, u"Собеседник 1"_s, u"собеседник 2"_s, u"Собеседник 10"_s}));
}
