#include "TestRecords.h"

#include "TestSupport.h"
#include "store/ModelActor.h"
#include "store/SaveSignal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

template <class T>
std::optional<T> byId(ModelContext &context, const QUuid &id)
{
    FetchDescriptor<T> descriptor;
    descriptor.predicate = Predicate::equal(u"id"_s, id);
    QList<T> found = context.fetch(descriptor);
    return found.isEmpty() ? std::nullopt : std::optional<T>(found.first());
}

QSet<QString> names(const SaveNotice &notice, const QString &key)
{
    QSet<QString> result;
    for (const PersistentIdentifier &id : notice.identifiers(key))
        result.insert(id.entityName);
    return result;
}

class Background : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        container = GetParam() ? ModelContainer::inMemory(testSchema()) : ModelContainer::open(testSchema(), folder.path());
        QObject::connect(container.get(), &ModelContainer::didSave, [this](const SaveNotice &notice) {
            notices.append(notice);
        });
    }

    StoreFolder folder;
    std::shared_ptr<ModelContainer> container;
    QList<SaveNotice> notices;
};

} // namespace

TEST_P(Background, SaveOnItsOwnThreadReachesTheMainContext)
{
    ModelContext &main = container->mainContext();
    Meeting meeting(QUuid::createUuid(), u"Встреча"_s, Date(1), 1, u"processing"_s);
    Speaker anna(QUuid::createUuid(), u"Анна"_s);
    main.insert(meeting);
    main.insert(anna);
    main.save();
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
    notices.clear();

    QList<std::pair<Record, int>> heard;
    Observer observer([](const Record &, int) {}, [&](const Record &r, int p) { heard.append({r, p}); });
    observer.track([&] {
        meeting.processingState();
        meeting.utterances();
        anna.name();
    });

    ModelActor worker(container, u"store-worker"_s);
    QUuid meetingId = meeting.id();
    QThread *mainThread = QThread::currentThread();
    auto job = [meetingId, mainThread](ModelContext &context) {
        EXPECT_NE(QThread::currentThread(), mainThread);
        auto found = byId<Meeting>(context, meetingId);
        EXPECT_TRUE(found);
        for (int i = 0; i < 3; ++i) {
            Utterance line(QUuid::createUuid(), i, i + 1, u"реплика"_s);
            line.setMeeting(*found);
        }
        found->setProcessingState(u"done"_s);
        context.save();
        return found->utterances().size();
    };
    EXPECT_EQ(runSync(worker.perform(job)), 3);

    ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
    const SaveNotice &notice = notices.first();
    EXPECT_EQ(names(notice, NotificationKey::insertedIdentifiers), QSet<QString>{u"Utterance"_s});
    EXPECT_EQ(names(notice, NotificationKey::updatedIdentifiers), QSet<QString>{u"Meeting"_s});
    EXPECT_TRUE(names(notice, NotificationKey::deletedIdentifiers).isEmpty());

    // The main context took the saved values in before the notice was delivered.
    EXPECT_EQ(meeting.processingState(), u"done"_s);
    EXPECT_EQ(meeting.utterances().size(), 3);
    QSet<int> heardProperties;
    for (const auto &[record, property] : heard) {
        EXPECT_EQ(record, meeting);
        heardProperties.insert(property);
    }
    EXPECT_EQ(heardProperties, (QSet<int>{Meeting::ProcessingState, Meeting::Utterances}));

    // A background deletion: the main context's record stops being live.
    QUuid annaId = anna.id();
    auto deletion = [annaId](ModelContext &context) {
        context.remove(*byId<Speaker>(context, annaId));
        context.save();
    };
    runSync(worker.perform(deletion));
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(names(notices[1], NotificationKey::deletedIdentifiers), QSet<QString>{u"Speaker"_s});
    EXPECT_FALSE(anna.isLive());
    EXPECT_TRUE(meeting.isLive());
}

TEST_P(Background, BackgroundFailureReachesTheCallerWithItsType)
{
    ModelActor worker(container);
    auto job = [](ModelContext &context) {
        FetchDescriptor<Meeting> bad;
        bad.predicate = Predicate::equal(u"noSuchProperty"_s, qint64(1));
        context.fetch(bad);
    };
    EXPECT_THROW(runSync(worker.perform(job)), StoreError);
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, Background, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "InMemory" : "OnDisk"; });

TEST(SaveNotices, MainContextSaveRaisesTheNoticeWithEntityNames)
{
    auto container = ModelContainer::inMemory(testSchema());
    ModelContext &context = container->mainContext();
    QList<SaveNotice> own;
    QObject::connect(&context, &ModelContext::didSave, [&](const SaveNotice &n) { own.append(n); });
    Meeting meeting(QUuid::createUuid(), u"Встреча"_s, Date(1), 1, u"done"_s);
    context.insert(meeting);
    Utterance line(QUuid::createUuid(), 0, 1, u"Да"_s);
    line.setMeeting(meeting);
    context.save();
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(names(own[0], NotificationKey::insertedIdentifiers), (QSet<QString>{u"Meeting"_s, u"Utterance"_s}));

    context.remove(meeting);
    context.save();
    ASSERT_EQ(own.size(), 2);
    EXPECT_EQ(names(own[1], NotificationKey::deletedIdentifiers), (QSet<QString>{u"Meeting"_s, u"Utterance"_s}));
    context.save();   // nothing to save: no notice
    EXPECT_EQ(own.size(), 2);
}

TEST(SaveSignals, SummaryAnswersTouchesAndDeletes)
{
    auto id = [](const char *entity) { return PersistentIdentifier{u"S"_s, QString::fromLatin1(entity), 1}; };
    QVariantMap insertsMeetings{{NotificationKey::insertedIdentifiers, QVariant::fromValue(QList{id("Meeting")})}};
    auto summary = SaveSignal::summary(insertsMeetings);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(SaveSignal::touches(u"Meeting"_s, summary));
    EXPECT_FALSE(SaveSignal::touches(u"Speaker"_s, summary));
    EXPECT_FALSE(SaveSignal::deletes(u"Meeting"_s, summary));

    QVariantMap deletesLines{{NotificationKey::deletedIdentifiers, QVariant::fromValue(QSet{id("Utterance")})}};
    summary = SaveSignal::summary(deletesLines);
    EXPECT_TRUE(SaveSignal::touches(u"Utterance"_s, summary));
    EXPECT_TRUE(SaveSignal::deletes(u"Utterance"_s, summary));

    // Every case the summary cannot understand answers yes to both questions.
    QList<std::optional<QVariantMap>> unknown{
        std::nullopt,
        QVariantMap{{NotificationKey::invalidatedAllIdentifiers, true}},
        QVariantMap{{NotificationKey::insertedIdentifiers, u"Meeting"_s}},
        QVariantMap{{NotificationKey::insertedIdentifiers, QVariant::fromValue(QList<PersistentIdentifier>())}},
        QVariantMap{},
    };
    for (const auto &info : unknown) {
        auto none = SaveSignal::summary(info);
        EXPECT_FALSE(none);
        EXPECT_TRUE(SaveSignal::touches(u"Speaker"_s, none));
        EXPECT_TRUE(SaveSignal::deletes(u"Speaker"_s, none));
    }
}

TEST(ChildProcess, StoreWrittenHereIsReadThereAndBack)
{
    if (qEnvironmentVariableIsSet("SAYLOOM_STORE_CHILD")) {
        // In the child: read what the parent saved, then add a line of our own.
        auto container = ModelContainer::open(testSchema(), qEnvironmentVariable("SAYLOOM_STORE_CHILD"));
        auto meeting = byId<Meeting>(container->mainContext(), QUuid(qEnvironmentVariable("SAYLOOM_STORE_MEETING")));
        ASSERT_TRUE(meeting);
        EXPECT_EQ(meeting->title(), u"Из родителя"_s);
        ASSERT_EQ(meeting->utterances().size(), 1);
        EXPECT_EQ(meeting->utterances().first().correctedText(), std::optional<QString>(u""_s));
        Utterance line(QUuid::createUuid(), 5, 6, u"Из потомка"_s);
        line.setMeeting(*meeting);
        container->mainContext().save();
        return;
    }
    StoreFolder folder;
    QUuid meetingId = QUuid::createUuid();
    {
        auto container = ModelContainer::open(testSchema(), folder.path());
        Meeting meeting(meetingId, u"Из родителя"_s, Date(1), 1, u"done"_s);
        container->mainContext().insert(meeting);
        Utterance line(QUuid::createUuid(), 0, 1, u"Первая"_s, u""_s);
        line.setMeeting(meeting);
        container->mainContext().save();
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"SAYLOOM_STORE_CHILD"_s, folder.path());
    environment.insert(u"SAYLOOM_STORE_MEETING"_s, meetingId.toString());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=ChildProcess.*"_s});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

    auto container = ModelContainer::open(testSchema(), folder.path());
    auto meeting = byId<Meeting>(container->mainContext(), meetingId);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->utterances().size(), 2);
}
