// Recording folders without a meeting: inspection, the orphan list, adoption and the batch import,
// on real track files (AAC written by the track writer, PCM in CAF by the ffmpeg program) and a
// real store file.

#include "ArchiveFixture.h"
#include "MediaTools.h"
#include "TestSupport.h"

#include "audio/AudioTrackWriter.h"
#include "meetingaudio/RecordingImporter.h"
#include "records/Records.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// 2026-03-05 10:00 UTC: the moment the test tracks were last written.
constexpr double writtenAt = 1'772'704'800;

class RecordingImporterTest : public ::testing::Test {
public:
    void SetUp() override
    {
        StoreHealth::shared().reset();
        QDir().mkpath(root());
    }
    void TearDown() override { StoreHealth::shared().reset(); }

    QString root() const { return archive.folder() + u"/Recordings"_s; }
    QString folder(const QString &name) const { return root() + u'/' + name; }

    // An AAC track of a 440 Hz tone at `amplitude` (0: digital silence), last written at `at`.
    static void writeTrack(const QString &path, double seconds, float amplitude = 0.3f, double at = writtenAt)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            AudioTrackWriter writer(path, {48000, 1}, {48000, 1, 64000, 5});
            std::vector<float> samples(size_t(48000 * seconds));
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = amplitude * float(std::sin(2 * M_PI * 440 * double(i) / 48000));
            writer.write(samples.data(), int64_t(samples.size()));
            writer.finish();
        }
        touch(path, at);
    }
    static void writeBytes(const QString &path, qint64 size, double at = writtenAt)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        file.close();
        touch(path, at);
    }
    static void touch(const QString &path, double at)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(Date(at).toDateTime(), QFileDevice::FileModificationTime));
    }
    QList<Meeting> meetings() { return archive.context().fetch(FetchDescriptor<Meeting>()); }
    Meeting adopt(const QString &name, bool force = false, double now = writtenAt + 3600)
    {
        return runSync(RecordingImporter::adopt(name, root(), archive.context(), force, Date(now)));
    }
    // The adoption's refusal, or none when it made a meeting.
    std::optional<RecordingImporter::AdoptError> refusal(const QString &name, bool force = false,
                                                         double now = writtenAt + 3600)
    {
        try {
            adopt(name, force, now);
        } catch (const RecordingImporter::AdoptError &error) {
            return error;
        }
        return std::nullopt;
    }

    ArchiveFixture archive;
};

TEST_F(RecordingImporterTest, InspectionPicksTheLongestTrackAndATieKeepsTheSystemTrack)
{
    writeTrack(folder(u"tie"_s) + u"/system.m4a"_s, 2);
    writeTrack(folder(u"tie"_s) + u"/mic.m4a"_s, 2, 0.3f, writtenAt + 5);
    std::optional<RecordingImporter::FolderAudio> audio = RecordingImporter::inspectFolder(folder(u"tie"_s), Date(0));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->longest, folder(u"tie"_s) + u"/system.m4a"_s);
    EXPECT_NEAR(audio->duration, 2, 0.05);
    EXPECT_EQ(audio->bytes, QFileInfo(folder(u"tie"_s) + u"/system.m4a"_s).size()
                                + QFileInfo(folder(u"tie"_s) + u"/mic.m4a"_s).size());
    EXPECT_EQ(audio->finishedAt, Date(writtenAt + 5));

    // Only a microphone track in the other container: it is the longest.
    QDir().mkpath(folder(u"caf"_s));
    ASSERT_TRUE(runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=300:duration=3"_s,
                                      u"-c:a"_s, u"pcm_s16le"_s, folder(u"caf"_s) + u"/mic.caf"_s}));
    audio = RecordingImporter::inspectFolder(folder(u"caf"_s), Date(0));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->longest, folder(u"caf"_s) + u"/mic.caf"_s);
    EXPECT_NEAR(audio->duration, 3, 0.05);

    // Tracks that do not decode: no longest, no duration, their bytes still count.
    writeBytes(folder(u"broken"_s) + u"/system.m4a"_s, 1000);
    writeBytes(folder(u"broken"_s) + u"/mic.m4a"_s, 500);
    audio = RecordingImporter::inspectFolder(folder(u"broken"_s), Date(0));
    ASSERT_TRUE(audio);
    EXPECT_FALSE(audio->longest);
    EXPECT_EQ(audio->duration, 0);
    EXPECT_EQ(audio->bytes, 1500);

    // Other files are no tracks.
    writeBytes(folder(u"notes"_s) + u"/notes.md"_s, 10);
    EXPECT_FALSE(RecordingImporter::inspectFolder(folder(u"notes"_s), Date(0)));
}

TEST_F(RecordingImporterTest, OrphansAreUnnamedFoldersWithTracksNotWrittenInTheLastMinuteNewestFirst)
{
    writeTrack(folder(u"old"_s) + u"/system.m4a"_s, 1, 0.3f, writtenAt - 7200);
    writeTrack(folder(u"newer"_s) + u"/mic.m4a"_s, 1, 0.3f, writtenAt - 60);
    writeTrack(folder(u"writing"_s) + u"/system.m4a"_s, 1, 0.3f, writtenAt - 59);
    writeTrack(folder(u"named"_s) + u"/system.m4a"_s, 1, 0.3f, writtenAt - 7200);
    writeTrack(folder(u".hidden"_s) + u"/system.m4a"_s, 1, 0.3f, writtenAt - 7200);
    writeBytes(folder(u"unreadable"_s) + u"/system.m4a"_s, 2048, writtenAt - 3600);
    QDir().mkpath(folder(u"empty"_s));
    Meeting named = archive.meeting(u"Есть встреча"_s, writtenAt - 7200);
    named.setAudioFolder(u"named"_s);
    archive.context().save();

    const QList<RecordingImporter::Orphan> orphans =
        RecordingImporter::orphans(root(), archive.context(), Date(writtenAt));
    QStringList names;
    for (const RecordingImporter::Orphan &orphan : orphans)
        names.append(orphan.folder);
    EXPECT_EQ(names, (QStringList{u"newer"_s, u"unreadable"_s, u"old"_s}));
    ASSERT_EQ(orphans.size(), 3);
    EXPECT_NEAR(orphans[0].duration, 1, 0.05);
    EXPECT_EQ(orphans[1].duration, 0);
    EXPECT_EQ(orphans[1].bytes, 2048);
    EXPECT_EQ(orphans[2].finishedAt, Date(writtenAt - 7200));

    EXPECT_TRUE(RecordingImporter::orphans(archive.folder() + u"/nowhere"_s, archive.context(), Date(writtenAt)).isEmpty());
}

TEST_F(RecordingImporterTest, AdoptionRefusals)
{
    writeTrack(folder(u"named"_s) + u"/system.m4a"_s, 1);
    Meeting named = archive.meeting(u"Планёрка"_s, writtenAt);
    named.setAudioFolder(u"named"_s);
    QDir().mkpath(folder(u"named-empty"_s));
    Meeting namedEmpty = archive.meeting(u"Пустая"_s, writtenAt);
    namedEmpty.setAudioFolder(u"named-empty"_s);
    archive.context().save();
    writeTrack(folder(u"writing"_s) + u"/system.m4a"_s, 1, 0.3f, writtenAt + 3600 - 59);
    writeTrack(folder(u"silent"_s) + u"/system.m4a"_s, 1, 0);
    writeBytes(folder(u"small"_s) + u"/system.m4a"_s, RecordingImporter::smallestUndecodableBytes - 1);
    QDir().mkpath(folder(u"no-tracks"_s));
    writeTrack(archive.folder() + u"/outside/system.m4a"_s, 1);

    using Error = RecordingImporter::AdoptError;
    const struct {
        QString name;
        std::optional<Error> expected;
    } cases[] = {
        {u"missing"_s, Error::unknownFolder(u"missing"_s)},
        // Only a folder directly inside the recordings root.
        {u"../outside"_s, Error::unknownFolder(u"../outside"_s)},
        {u".."_s, Error::unknownFolder(u".."_s)},
        {u"named"_s, Error::alreadyAdopted(u"Планёрка"_s)},
        {u"named-empty"_s, Error::alreadyAdopted(u"Пустая"_s)},
        {u"no-tracks"_s, Error::noAudio()},
        {u"writing"_s, Error::stillWriting()},
        {u"silent"_s, Error::noSpeech()},
        {u"small"_s, Error::noAudio()},
    };
    for (const auto &c : cases) {
        const std::optional<Error> error = refusal(c.name);
        ASSERT_TRUE(error) << c.name.toStdString();
        EXPECT_TRUE(*error == *c.expected) << c.name.toStdString() << ": " << error->message().toStdString();
    }
    EXPECT_EQ(refusal(u"missing"_s)->message(), u"Папки записи «missing» нет в архиве."_s);
    EXPECT_EQ(refusal(u"named"_s)->message(), u"Эта папка уже принадлежит встрече «Планёрка»."_s);
    EXPECT_EQ(meetings().size(), 2);
}

TEST_F(RecordingImporterTest, AdoptionMakesAProcessingMeetingOrARecoverableOneForUndecodableAudio)
{
    writeTrack(folder(u"call"_s) + u"/system.m4a"_s, 4);
    writeTrack(folder(u"call"_s) + u"/mic.m4a"_s, 3, 0.3f, writtenAt - 10);
    // At exactly one minute after the last write the folder is no longer being written.
    const Meeting call = adopt(u"call"_s, false, writtenAt + 60);
    EXPECT_EQ(call.processingState(), u"processing"_s);
    EXPECT_EQ(call.audioFolder(), u"call"_s);
    EXPECT_NEAR(call.duration(), 4, 0.05);
    EXPECT_NEAR(call.startedAt().secondsSince1970(), writtenAt - call.duration(), 1e-6);
    EXPECT_TRUE(call.title().startsWith(u"Встреча "_s));
    EXPECT_FALSE(call.recordingInterrupted());

    // A silent track is adopted when forced.
    writeTrack(folder(u"quiet"_s) + u"/system.m4a"_s, 1, 0);
    EXPECT_EQ(adopt(u"quiet"_s, true).processingState(), u"processing"_s);

    // Big enough but undecodable: kept as an interrupted recording whose audio is on disk.
    writeBytes(folder(u"damaged"_s) + u"/system.m4a"_s, RecordingImporter::smallestUndecodableBytes);
    const Meeting damaged = adopt(u"damaged"_s);
    EXPECT_EQ(damaged.processingState(), u"recorded"_s);
    EXPECT_EQ(damaged.duration(), 0);
    EXPECT_EQ(damaged.startedAt(), Date(writtenAt));
    EXPECT_TRUE(damaged.recordingInterrupted());
    EXPECT_TRUE(damaged.recordingRecoverable());

    // All three are saved.
    EXPECT_EQ(archive.openAgain()->mainContext().fetch(FetchDescriptor<Meeting>()).size(), 3);
}

TEST_F(RecordingImporterTest, AFailedAdoptionSaveLeavesNothingAndIsReported)
{
    writeTrack(folder(u"call"_s) + u"/system.m4a"_s, 2);
    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE INSERT ON ZMEETING BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    EXPECT_THROW(adopt(u"call"_s), std::exception);
    EXPECT_TRUE(meetings().isEmpty());
    EXPECT_TRUE(StoreHealth::shared().failure());
    EXPECT_TRUE(QFileInfo::exists(folder(u"call"_s) + u"/system.m4a"_s));
}

TEST_F(RecordingImporterTest, ImportTitleIsTheRussianLongDateAndTime)
{
    const Date start = Date::fromDateTime(QDateTime(QDate(2025, 12, 17), QTime(14, 5)));
    EXPECT_EQ(RecordingImporter::importTitle(start), u"Импорт · 17 декабря 2025 г., 14:05"_s);
}

TEST_F(RecordingImporterTest, BatchImportLinksTracksAndMakesRecordedMeetings)
{
    const QString source = archive.folder() + u"/phone"_s;
    writeTrack(source + u"/b-call/system.m4a"_s, 2);
    writeTrack(source + u"/b-call/mic.m4a"_s, 2);
    writeTrack(source + u"/a-call/system.m4a"_s, 3, 0.3f, writtenAt - 100);
    writeTrack(source + u"/c-mic-only/mic.m4a"_s, 1);
    writeTrack(source + u"/d-known/system.m4a"_s, 1);
    writeTrack(source + u"/.hidden/system.m4a"_s, 1);
    writeBytes(source + u"/loose.m4a"_s, 10);
    Meeting known = archive.meeting(u"Уже в архиве"_s, writtenAt);
    known.setAudioFolder(u"d-known"_s);
    archive.context().save();
    // A destination that already holds a system track keeps it.
    writeBytes(folder(u"a-call"_s) + u"/system.m4a"_s, 77);

    const QList<RecordingImporter::Outcome> outcomes =
        RecordingImporter::importFolders(source, root(), archive.context(), Date(writtenAt + 1000));
    ASSERT_EQ(outcomes.size(), 4);
    EXPECT_EQ(outcomes[0].folder, u"a-call"_s);
    EXPECT_EQ(outcomes[0].status, u"импортирована"_s);
    EXPECT_EQ(outcomes[0].title, RecordingImporter::importTitle(Date(writtenAt - 100)));
    EXPECT_EQ(outcomes[1].folder, u"b-call"_s);
    EXPECT_EQ(outcomes[1].status, u"импортирована"_s);
    EXPECT_EQ(outcomes[2], (RecordingImporter::Outcome{u"c-mic-only"_s, u"—"_s, u"пропущена (нет system.m4a)"_s}));
    EXPECT_EQ(outcomes[3], (RecordingImporter::Outcome{u"d-known"_s, u"—"_s, u"пропущена (уже есть)"_s}));

    EXPECT_EQ(QFileInfo(folder(u"a-call"_s) + u"/system.m4a"_s).size(), 77);
    EXPECT_FALSE(QFileInfo(folder(u"a-call"_s) + u"/system.m4a"_s).isSymLink());
    for (const QString &track : {u"system.m4a"_s, u"mic.m4a"_s}) {
        const QFileInfo link(folder(u"b-call"_s) + u'/' + track);
        EXPECT_TRUE(link.isSymLink()) << track.toStdString();
        EXPECT_EQ(link.symLinkTarget(), source + u"/b-call/"_s + track);
    }

    const auto again = archive.openAgain();
    QList<Meeting> stored = again->mainContext().fetch(FetchDescriptor<Meeting>());
    stored.removeIf([](const Meeting &meeting) { return meeting.audioFolder() == u"d-known"_s; });
    ASSERT_EQ(stored.size(), 2);
    for (const Meeting &meeting : stored) {
        EXPECT_EQ(meeting.processingState(), u"recorded"_s);
        EXPECT_TRUE(meeting.title().startsWith(u"Импорт · "_s));
        const double expected = meeting.audioFolder() == u"a-call"_s ? 3 : 2;
        EXPECT_NEAR(meeting.duration(), expected, 0.05) << meeting.audioFolder()->toStdString();
    }
}

TEST_F(RecordingImporterTest, BatchImportOfAFolderWithoutSubfoldersHasNoOutcomes)
{
    const QString source = archive.folder() + u"/flat"_s;
    writeBytes(source + u"/system.m4a"_s, 10);
    writeTrack(source + u"/.trash/system.m4a"_s, 1);
    EXPECT_TRUE(RecordingImporter::importFolders(source, root(), archive.context(), Date(writtenAt)).isEmpty());
    EXPECT_TRUE(RecordingImporter::importFolders(archive.folder() + u"/nowhere"_s, root(), archive.context(),
                                                 Date(writtenAt))
                    .isEmpty());
    EXPECT_TRUE(meetings().isEmpty());
}

TEST_F(RecordingImporterTest, AFolderThatCannotBeMadeGetsNoMeeting)
{
    const QString source = archive.folder() + u"/phone"_s;
    writeTrack(source + u"/blocked/system.m4a"_s, 1);
    writeTrack(source + u"/fine/system.m4a"_s, 1);
    // A plain file stands where the recording folder would go.
    writeBytes(folder(u"blocked"_s), 5);

    const QList<RecordingImporter::Outcome> outcomes =
        RecordingImporter::importFolders(source, root(), archive.context(), Date(writtenAt));
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes[0].title, u"—"_s);
    EXPECT_TRUE(outcomes[0].status.startsWith(u"не импортирована: не удалось создать папку "_s))
        << outcomes[0].status.toStdString();
    EXPECT_TRUE(outcomes[0].failed());
    EXPECT_FALSE(outcomes[0].imported());
    EXPECT_TRUE(outcomes[1].imported());
    const QList<Meeting> stored = meetings();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().audioFolder(), u"fine"_s);
}

TEST_F(RecordingImporterTest, AFailedBatchSaveTakesBackItsMeetingsFoldersAndLinks)
{
    const QString source = archive.folder() + u"/phone"_s;
    writeTrack(source + u"/one/system.m4a"_s, 1);
    writeTrack(source + u"/two/system.m4a"_s, 1);
    writeTrack(source + u"/two/mic.m4a"_s, 1);
    // "two" already has its folder with a file of its own: the folder stays, only the links go.
    writeBytes(folder(u"two"_s) + u"/notes.txt"_s, 3);
    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE INSERT ON ZMEETING BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));

    EXPECT_THROW(RecordingImporter::importFolders(source, root(), archive.context(), Date(writtenAt)), std::exception);
    EXPECT_TRUE(StoreHealth::shared().failure());
    EXPECT_FALSE(QFileInfo::exists(folder(u"one"_s)));
    EXPECT_EQ(QDir(folder(u"two"_s)).entryList(QDir::Files | QDir::System), QStringList{u"notes.txt"_s});
    // The context holds nothing of the import: a later save of other work goes through.
    ASSERT_TRUE(archive.runSql(u"DROP TRIGGER refuse;"_s));
    archive.meeting(u"Потом"_s, writtenAt);
    archive.context().save();
    ASSERT_EQ(meetings().size(), 1);
    EXPECT_EQ(meetings().first().title(), u"Потом"_s);
}

} // namespace
