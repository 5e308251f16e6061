// The meeting header's writes, the recognition audit and the deletion of meetings, on a real
// store file and data folder.

#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "appstate/MeetingDeletion.h"
#include "calendar/CalendarEventSnapshot.h"
#include "foundation/UuidText.h"
#include "journal/NameCueJournal.h"
#include "journal/TalkHintJournal.h"
#include "meetingheader/CalendarSnapshotCache.h"
#include "meetingheader/HeaderEdits.h"
#include "meetingheader/MeetingAudit.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "shell/MeetingTitleCommit.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class HeaderStoreTest : public ::testing::Test {
protected:
    void SetUp() override { StoreHealth::shared().reset(); }
    void TearDown() override { StoreHealth::shared().reset(); }

    // The meeting as a second connection reads it from the file.
    std::optional<Meeting> stored(const QUuid &id)
    {
        reader = archive.openAgain();
        return fetchById<Meeting>(reader->mainContext(), id);
    }
    bool refuse(const QString &table, const QString &operation)
    {
        return archive.runSql(u"CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s
                                  .arg(table, operation));
    }

    ArchiveFixture archive;
    std::shared_ptr<ModelContainer> reader;
};

QList<float> near(std::array<float, 4> axis, float wobble)
{
    return {axis[0] + wobble, axis[1], axis[2] + wobble * 0.5f, axis[3] + 0.02f};
}

void writeLines(const QString &path, const QList<QUuid> &meetings)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    for (const QUuid &id : meetings)
        file.write("{\"at\":\"2026-03-05T21:30:00Z\",\"meeting\":\"" + uuidText(id).toUtf8() + "\",\"type\":\"run\",\"v\":1}\n");
}

QStringList journalMeetings(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList ids;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype at = line.indexOf("\"meeting\":\"");
        if (at >= 0)
            ids.append(QString::fromUtf8(line.mid(at + 11, 36)));
    }
    return ids;
}

} // namespace

TEST_F(HeaderStoreTest, SummaryEditsStoreTrimmedTextOrClearIt)
{
    Meeting meeting = MeetingBuilder(archive, u"Планёрка"_s).summary(u"Итоги встречи"_s, false).build();
    archive.context().save();

    struct Case {
        QString typed;
        bool saves;
        std::optional<QString> summary;
        bool edited;
    };
    const QList<Case> cases = {
        {u"  Итоги встречи \n\n"_s, false, u"Итоги встречи"_s, false},
        {u"\n\nНовые итоги\n"_s, true, u"Новые итоги"_s, true},
        {u"Новые итоги"_s, false, u"Новые итоги"_s, true},
        {u"  \n "_s, true, std::nullopt, false},
        {QString(), false, std::nullopt, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HeaderEdits::saveEditedSummary(meeting, c.typed, archive.context()), c.saves) << c.typed.toStdString();
        const std::optional<Meeting> back = stored(meeting.id());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->summary(), c.summary);
        EXPECT_EQ(back->summaryEditedByUser(), c.edited);
    }
    EXPECT_FALSE(StoreHealth::shared().failure());
}

TEST_F(HeaderStoreTest, FavouriteScenarioResultsAndTitlesSaveOnlyChanges)
{
    const Project project = archive.project(u"Проект"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).scenarioResult(u"Первый"_s).scenarioResult(u"Второй"_s)
                          .scenarioResult(u"Третий"_s).build();
    archive.context().save();

    EXPECT_TRUE(HeaderEdits::setFavorite({meeting}, true, archive.context()));
    EXPECT_FALSE(HeaderEdits::setFavorite({meeting}, true, archive.context()));
    EXPECT_TRUE(stored(meeting.id())->isFavorite());
    EXPECT_TRUE(HeaderEdits::setFavorite({meeting}, false, archive.context()));
    EXPECT_FALSE(stored(meeting.id())->isFavorite());

    QList<ScenarioResult> results = meeting.scenarioResults();
    std::sort(results.begin(), results.end(), [](const ScenarioResult &a, const ScenarioResult &b) { return a.scenarioName() < b.scenarioName(); });
    ScenarioResult second = results[0];   // "Второй"
    second.setProject(project);
    archive.context().save();
    EXPECT_FALSE(HeaderEdits::saveEditedText(second, u"\n# Итог  \n"_s, archive.context()));
    EXPECT_FALSE(HeaderEdits::saveEditedText(second, u"  "_s, archive.context()));
    EXPECT_TRUE(HeaderEdits::saveEditedText(second, u"\n# Новый итог\n"_s, archive.context()));
    EXPECT_EQ(second.markdown(), u"# Новый итог"_s);
    EXPECT_TRUE(second.editedByUser());

    const QUuid goneID = second.id();
    EXPECT_TRUE(HeaderEdits::deleteFromArchive(second, archive.context()));
    EXPECT_FALSE(HeaderEdits::deleteFromArchive(second, archive.context()));
    const std::optional<Meeting> back = stored(meeting.id());
    QStringList left;
    for (const ScenarioResult &result : back->scenarioResults())
        left.append(result.scenarioName());
    left.sort();
    EXPECT_EQ(left, (QStringList{u"Первый"_s, u"Третий"_s}));
    EXPECT_FALSE(fetchById<ScenarioResult>(reader->mainContext(), goneID));
    EXPECT_TRUE(fetchById<Project>(reader->mainContext(), project.id())->scenarioResults().isEmpty());

    // A title typed with «й» decomposed is the stored title written with it composed.
    const QString composed = u"Майка"_s.normalized(QString::NormalizationForm_C);
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    ASSERT_NE(decomposed, composed);
    Meeting titled = archive.meeting(composed, 1'772'746'200);
    archive.context().save();
    EXPECT_EQ(commitMeetingTitle(titled, decomposed, archive.context()), TitleCommit::unchanged);
    EXPECT_EQ(commitMeetingTitle(titled, u"  "_s + decomposed + u" 2\n"_s, archive.context()), TitleCommit::changed);
    EXPECT_EQ(commitMeetingTitle(titled, composed + u" 2"_s, archive.context()), TitleCommit::unchanged);
    EXPECT_EQ(stored(titled.id())->title().normalized(QString::NormalizationForm_C), composed + u" 2"_s);
}

TEST_F(HeaderStoreTest, AFailedSaveIsReportedAndTakesBackItsOwnChange)
{
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).summary(u"Старое"_s, false).scenarioResult(u"Сценарий"_s).build();
    archive.context().save();
    ASSERT_TRUE(refuse(u"ZMEETING"_s, u"UPDATE"_s));
    ASSERT_TRUE(refuse(u"ZSCENARIORESULT"_s, u"UPDATE"_s));
    ASSERT_TRUE(refuse(u"ZSCENARIORESULT"_s, u"DELETE"_s));

    EXPECT_FALSE(HeaderEdits::saveEditedSummary(meeting, u"Новое"_s, archive.context()));
    EXPECT_EQ(meeting.summary(), u"Старое"_s);
    EXPECT_FALSE(HeaderEdits::setFavorite({meeting}, true, archive.context()));
    EXPECT_FALSE(meeting.isFavorite());
    ScenarioResult result = meeting.scenarioResults().first();
    EXPECT_FALSE(HeaderEdits::saveEditedText(result, u"правка"_s, archive.context()));
    EXPECT_FALSE(result.editedByUser());
    EXPECT_FALSE(HeaderEdits::deleteFromArchive(result, archive.context()));
    EXPECT_FALSE(result.isDeleted());
    EXPECT_EQ(meeting.scenarioResults().size(), 1);
    EXPECT_FALSE(archive.context().hasChanges());
    ASSERT_TRUE(StoreHealth::shared().failure());
    EXPECT_EQ(StoreHealth::shared().failure()->count, 4);
    EXPECT_EQ(stored(meeting.id())->summary(), u"Старое"_s);
}

TEST_F(HeaderStoreTest, CalendarSnapshotsDecodeOnlyWhenTheBytesChange)
{
    Meeting first = archive.meeting(u"Первая"_s, 1'772'746'200);
    Meeting second = archive.meeting(u"Вторая"_s, 1'772'746'200);
    // The stored form of an event is what its own reader accepts; take it from a linked meeting.
    const QByteArray json = R"({"agendaTruncated":false,"attendees":[],"end":794442600,"eventID":"E1","isRecurring":false,)"
                            R"("linkedAt":794439000,"linkedByUser":false,"namesDismissed":false,"start":794439000,)"
                            R"("title":"Созвон","userIsOrganizer":false})";
    ASSERT_TRUE(CalendarEventSnapshot::decode(json));
    first.setCalendarEventData(json);

    CalendarSnapshotCache cache;
    EXPECT_EQ(cache.snapshot(first)->title, u"Созвон"_s);
    EXPECT_EQ(cache.snapshot(first)->title, u"Созвон"_s);
    EXPECT_EQ(cache.decodeCount(), 1);
    first.setCalendarEventData(QByteArray("{corrupt"));
    EXPECT_FALSE(cache.snapshot(first));
    EXPECT_FALSE(cache.snapshot(first));
    EXPECT_EQ(cache.decodeCount(), 2);
    first.setCalendarEventData(std::nullopt);
    EXPECT_FALSE(cache.snapshot(first));
    EXPECT_EQ(cache.decodeCount(), 3);
    // One cache for two meetings decodes whenever the bytes differ from the previous call's.
    first.setCalendarEventData(json);
    EXPECT_TRUE(cache.snapshot(first));
    EXPECT_FALSE(cache.snapshot(second));
    EXPECT_TRUE(cache.snapshot(first));
    EXPECT_EQ(cache.decodeCount(), 6);
}

// Three voices on 4-dimensional embeddings, four lines each, and one line of Алла's that sounds
// like another voice.
TEST_F(HeaderStoreTest, TheAuditFlagsThePlantedLineBuildsTheDeckAndStopsWhenCancelled)
{
    struct Case {
        bool plantTowardsOwner;
        QString doubtName;
        int mismatchCards;
    };
    for (const Case &c : {Case{false, u"Борис"_s, 1}, Case{true, u"Я"_s, 0}}) {
        Speaker owner = archive.speaker(QString());
        owner.setIsLocalUser(true);
        const Speaker alla = archive.speaker(u"Алла"_s);
        const Speaker boris = archive.speaker(u"Борис"_s);
        Speaker unnamed = archive.speaker(u"Собеседник 3"_s);
        unnamed.setIsNamed(false);
        MeetingBuilder builder(archive, u"Аудит"_s);
        double t = 0;
        for (int i = 0; i < 4; ++i) {
            builder.line(t, t + 2, u"я говорю"_s, owner, near({1, 0, 0, 0}, 0.01f * i));
            builder.line(t + 2, t + 4, u"алла говорит"_s, alla, near({0, 1, 0, 0}, 0.01f * i));
            builder.line(t + 4, t + 6, u"борис говорит"_s, boris, near({0, 0, 1, 0}, 0.01f * i));
            builder.line(t + 6, t + 8, u"безымянный говорит"_s, unnamed);
            t += 8;
        }
        const std::array<float, 4> planted = c.plantTowardsOwner ? std::array<float, 4>{1, 0, 0, 0} : std::array<float, 4>{0, 0, 1, 0};
        builder.line(t, t + 2, u"подозрительная реплика"_s, alla, near(planted, 0.005f));
        Meeting meeting = builder.build();
        QUuid plantedID;
        QUuid allaLine;
        for (Utterance line : meeting.utterances()) {
            if (line.text() == u"подозрительная реплика"_s)
                plantedID = line.id();
            if (line.text() == u"алла говорит"_s)
                allaLine = line.id();
            if (line.speaker() && line.speaker()->id() == boris.id())
                line.setRecognitionDistance(0.3f);
        }
        archive.context().save();

        const std::optional<MeetingAudit::Computed> audit = MeetingAudit::compute(meeting, CancellationToken());
        ASSERT_TRUE(audit);
        ASSERT_EQ(audit->doubts.size(), 1);
        ASSERT_TRUE(audit->doubts.contains(plantedID));
        EXPECT_EQ(audit->doubts[plantedID].name, c.doubtName);
        EXPECT_GT(audit->doubts[plantedID].gap, 0.05f);
        // The owner's voice is never offered as a candidate.
        for (const QList<QUuid> &order : audit->voiceOrder)
            EXPECT_FALSE(order.contains(owner.id()));
        EXPECT_EQ(audit->voiceOrder.value(allaLine), (QList<QUuid>{boris.id()}));

        QList<RecognitionReview::Kind> kinds;
        for (const ReviewCardModel &card : audit->cards)
            kinds.append(card.kind);
        QList<RecognitionReview::Kind> expected;
        if (c.mismatchCards)
            expected.append(RecognitionReview::Kind::voiceMismatch);
        expected += {RecognitionReview::Kind::shakyRecognition, RecognitionReview::Kind::unnamedCluster};
        EXPECT_EQ(kinds, expected);
        if (c.mismatchCards) {
            const ReviewCardModel &mismatch = audit->cards.first();
            EXPECT_EQ(mismatch.subjectName, u"Алла"_s);
            EXPECT_EQ(mismatch.suggestedName, u"Борис"_s);
            ASSERT_EQ(mismatch.lines.size(), 1);
            EXPECT_EQ(mismatch.lines.first().id, plantedID);
            EXPECT_EQ(mismatch.subjectLineIDs.size(), 5);
            EXPECT_TRUE(mismatch.referenceLine);
            QStringList options;
            for (const ParticipantOption &option : mismatch.participants)
                options.append(option.name);
            EXPECT_EQ(options, (QStringList{u"Борис"_s, u"Собеседник 3"_s, u"Я"_s}));
        }
        const ReviewCardModel &shaky = audit->cards[c.mismatchCards];
        EXPECT_EQ(shaky.subjectConfidence, RecognitionConfidence::low);
        EXPECT_EQ(shaky.lines.size(), 3);
        EXPECT_EQ(shaky.speechCount, 4);

        // Cancelled in the middle of sampling: no result at all.
        int checks = 0;
        EXPECT_FALSE(MeetingAudit::compute(meeting, [&checks] { return ++checks == 5; }));

        // On the builder's own context and thread.
        MeetingAuditBuilder builderActor(archive.sharedContainer());
        const MeetingAuditResult result =
            runSync(builderActor.build(meeting.persistentModelID(), meeting.id(), {}, {}, CancellationToken()));
        EXPECT_EQ(result.doubts.keys(), (QList<QUuid>{plantedID}));
        EXPECT_TRUE(result.directorySuggestions.isEmpty());
        CancellationSource stop;
        stop.cancel();
        EXPECT_TRUE(runSync(builderActor.build(meeting.persistentModelID(), meeting.id(), {}, {}, stop.token())).isEmpty());

        archive.context().remove(meeting);
        archive.context().save();
        EXPECT_TRUE(runSync(builderActor.build(std::nullopt, meeting.id(), {}, {}, CancellationToken())).isEmpty());
    }
}

class DeletionTest : public HeaderStoreTest {
protected:
    void SetUp() override
    {
        HeaderStoreTest::SetUp();
        AppSettings::StorageLocation::setCustomDataDirectory(data.path());
        location = AppSettings::StorageLocation::current();
        QDir().mkpath(location.recordingsRoot);
    }
    void TearDown() override
    {
        AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
        HeaderStoreTest::TearDown();
    }

    Meeting meetingWithFiles(const QString &title)
    {
        Meeting meeting = MeetingBuilder(archive, title).attachment(u"план.pdf"_s).build();
        QDir().mkpath(*meeting.recordingFolderPath(location.recordingsRoot));
        writeTestFile(*meeting.recordingFolderPath(location.recordingsRoot) + u"/mic.m4a"_s, "m4a");
        for (const Attachment &attachment : meeting.attachments())
            QDir().mkpath(attachment.folderURL());
        return meeting;
    }
    MeetingDeletion::Plan plan()
    {
        MeetingDeletion::Plan made;
        made.recordingsRoot = location.recordingsRoot;
        made.talkHintJournal = TalkHintJournal::defaultURL();
        made.nameCueJournal = NameCueJournal::defaultURL();
        made.snapshot = [this] { ++snapshots; };
        made.beforeDelete = [this](const Meeting &meeting) { seen.append(meeting.title()); };
        return made;
    }
    QStringList folders(const QList<Meeting> &meetings)
    {
        QStringList paths;
        for (const Meeting &meeting : meetings) {
            paths.append(*meeting.recordingFolderPath(location.recordingsRoot));
            for (const Attachment &attachment : meeting.attachments())
                paths.append(attachment.folderURL());
        }
        return paths;
    }

    AppSettings::StoreOverride settings;
    QTemporaryDir data;
    AppSettings::StorageLocation location;
    int snapshots = 0;
    QStringList seen;
};

TEST_F(DeletionTest, DeletingRemovesRowsFoldersAndExactlyTheirJournalLinesAfterOneSnapshot)
{
    const QList<Meeting> doomed = {meetingWithFiles(u"Первая"_s), meetingWithFiles(u"Вторая"_s), meetingWithFiles(u"Третья"_s)};
    const Meeting kept = meetingWithFiles(u"Остаётся"_s);
    archive.context().save();
    const QList<QUuid> ids = {doomed[0].id(), kept.id(), doomed[1].id(), doomed[2].id(), kept.id()};
    writeLines(TalkHintJournal::defaultURL(), ids);
    writeLines(NameCueJournal::defaultURL(), ids);
    const QStringList doomedFolders = folders(doomed);

    const MeetingDeletion::Outcome outcome = MeetingDeletion::deleteMeetings(doomed, archive.context(), plan());
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(seen, (QStringList{u"Первая"_s, u"Вторая"_s, u"Третья"_s}));
    EXPECT_EQ(archive.openAgain()->mainContext().fetchCount<Meeting>(), 1);
    for (const QString &folder : doomedFolders)
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    for (const QString &folder : folders({kept}))
        EXPECT_TRUE(QFileInfo::exists(folder));
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(outcome.purges.cbegin(), outcome.purges.cend(), [](const QFuture<void> &f) { return f.isFinished(); });
    }));
    EXPECT_EQ(outcome.purges.size(), 2);
    const QStringList left = {uuidText(kept.id()), uuidText(kept.id())};
    EXPECT_EQ(journalMeetings(TalkHintJournal::defaultURL()), left);
    EXPECT_EQ(journalMeetings(NameCueJournal::defaultURL()), left);
    EXPECT_EQ(QFileInfo(NameCueJournal::defaultURL()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // Nothing left to delete: no snapshot, no save.
    EXPECT_FALSE(MeetingDeletion::deleteMeetings(doomed, archive.context(), plan()).saved);
    EXPECT_FALSE(MeetingDeletion::deleteMeetings({}, archive.context(), plan()).saved);
    EXPECT_EQ(snapshots, 1);
}

TEST_F(DeletionTest, AFailedSaveBringsTheMeetingsBackAndLeavesEveryFile)
{
    const QList<Meeting> doomed = {meetingWithFiles(u"Первая"_s), meetingWithFiles(u"Вторая"_s), meetingWithFiles(u"Третья"_s)};
    Meeting other = meetingWithFiles(u"Чужая правка"_s);
    archive.context().save();
    writeLines(TalkHintJournal::defaultURL(), {doomed[0].id(), doomed[1].id()});
    writeLines(NameCueJournal::defaultURL(), {doomed[2].id()});
    ASSERT_TRUE(refuse(u"ZMEETING"_s, u"DELETE"_s));
    // Work of others pending in the same context is saved, not lost with the failed deletion.
    other.setTitle(u"Переименована"_s);

    const MeetingDeletion::Outcome outcome = MeetingDeletion::deleteMeetings(doomed, archive.context(), plan());
    EXPECT_FALSE(outcome.saved);
    EXPECT_TRUE(outcome.purges.isEmpty());
    for (const Meeting &meeting : doomed)
        EXPECT_FALSE(meeting.isDeleted());
    EXPECT_FALSE(archive.context().hasChanges());
    EXPECT_EQ(stored(other.id())->title(), u"Переименована"_s);
    EXPECT_EQ(reader->mainContext().fetchCount<Meeting>(), 4);
    for (const QString &folder : folders(doomed))
        EXPECT_TRUE(QFileInfo::exists(folder)) << folder.toStdString();
    EXPECT_EQ(journalMeetings(TalkHintJournal::defaultURL()).size(), 2);
    EXPECT_EQ(journalMeetings(NameCueJournal::defaultURL()).size(), 1);
    ASSERT_TRUE(StoreHealth::shared().failure());
    EXPECT_EQ(StoreHealth::shared().failure()->what, u"удаление встреч"_s);

    // A later save of other work does not commit the deletion after all.
    other.setTitle(u"Ещё раз"_s);
    archive.context().save();
    EXPECT_EQ(archive.openAgain()->mainContext().fetchCount<Meeting>(), 4);
}
