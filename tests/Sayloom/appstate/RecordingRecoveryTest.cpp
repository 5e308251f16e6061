#include "RecordingFlowSupport.h"

#include "audio/AudioFileReader.h"
#include "audio/AudioTrackWriter.h"
#include "foundation/UuidText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// A tone of `seconds` as an AAC track the way the recorder writes it (fragments of 5 s).
// `finished` false copies the file while its writer is still open, as a killed recording leaves
// it: no total length in its header, only the fragments written so far.
void writeTrack(const QString &path, double seconds, bool finished = true)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    AudioTrackWriter::Settings settings;
    settings.channels = 1;
    settings.bitRate = 32000;
    AudioTrackWriter writer(finished ? path : path + u".open"_s, {48000, 1}, settings);
    std::vector<float> samples(size_t(seconds * 48000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.2 * std::sin(2 * M_PI * 440 * double(i) / 48000));
    writer.write(samples.data(), int64_t(samples.size()));
    if (finished) {
        writer.finish();
        return;
    }
    QFile::copy(path + u".open"_s, path);
}

class RecoveryTest : public RecordingFlowTest {
protected:
    void SetUp() override
    {
        RecordingFlowTest::SetUp();
        clock.now = double(QDateTime::currentSecsSinceEpoch());
    }

    // A meeting left by an earlier run in `state`, started `age` seconds ago, with a folder when
    // `folder` is given.
    Meeting leftMeeting(const QString &state, double age, const std::optional<QString> &folder = std::nullopt)
    {
        Meeting meeting = store.meeting(u"Прерванная"_s, folder);
        meeting.setStartedAt(Date(clock.now - age));
        meeting.setProcessingState(state);
        return meeting;
    }
    QString trackPath(const QString &folder, const QString &name) const
    {
        return store.recordingsRoot() + u'/' + folder + u'/' + name;
    }
    void touch(const QString &path, double age)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(qint64((clock.now - age) * 1000)), QFileDevice::FileModificationTime));
    }
};

} // namespace

TEST_F(RecoveryTest, EachLeftMeetingEndsByWhatItsTracksHold)
{
    Meeting transcribed = leftMeeting(u"processing"_s, 3600);
    store.line(transcribed, 0);
    Meeting decodable = leftMeeting(u"recording"_s, 3600, u"A-DECODABLE"_s);
    writeTrack(trackPath(u"A-DECODABLE"_s, u"mic.m4a"_s), 10);
    writeTrack(trackPath(u"A-DECODABLE"_s, u"system.m4a"_s), 12);
    Meeting killed = leftMeeting(u"recording"_s, 3600, u"B-KILLED"_s);
    writeTrack(trackPath(u"B-KILLED"_s, u"system.m4a"_s), 12, false);
    Meeting noFolder = leftMeeting(u"recording"_s, 3600);
    Meeting undecodable = leftMeeting(u"recording"_s, 3600, u"C-BROKEN"_s);
    AppStateStore::writeFile(trackPath(u"C-BROKEN"_s, u"mic.caf"_s), QByteArray(300 * 1024, 'x'));
    Meeting smallBroken = leftMeeting(u"recording"_s, 3600, u"D-SMALL"_s);
    AppStateStore::writeFile(trackPath(u"D-SMALL"_s, u"mic.m4a"_s), QByteArray(1024, 'x'));
    Meeting finished = leftMeeting(u"done"_s, 3600);
    store.context().save();

    AppState &state = makeState();
    state.recoverInterruptedRecordings();

    EXPECT_EQ(transcribed.processingState(), u"done"_s);
    EXPECT_FALSE(transcribed.recordingInterrupted());

    EXPECT_EQ(decodable.processingState(), u"processing"_s);
    EXPECT_NEAR(decodable.duration(), 12, 0.05);
    EXPECT_FALSE(decodable.recordingInterrupted());
    EXPECT_FALSE(decodable.recordingRecoverable());

    // A killed recording's track: measured by decoding what its fragments hold.
    EXPECT_EQ(killed.processingState(), u"processing"_s);
    EXPECT_GT(killed.duration(), 4.9);

    for (const Meeting *meeting : {&noFolder, &smallBroken}) {
        EXPECT_EQ(meeting->processingState(), u"recorded"_s);
        EXPECT_TRUE(meeting->recordingInterrupted());
        EXPECT_FALSE(meeting->recordingRecoverable());
    }
    EXPECT_EQ(undecodable.processingState(), u"recorded"_s);
    EXPECT_TRUE(undecodable.recordingInterrupted());
    EXPECT_TRUE(undecodable.recordingRecoverable());
    EXPECT_EQ(finished.processingState(), u"done"_s);

    // The two decodable meetings are queued with their tracks.
    const auto &queue = state.meetingPipeline().state().queue;
    ASSERT_EQ(queue.size(), 2);
    const auto job = std::find_if(queue.begin(), queue.end(), [&](const auto &job) { return job.job.meeting.id() == decodable.id(); });
    ASSERT_NE(job, queue.end());
    EXPECT_EQ(job->job.micURL, trackPath(u"A-DECODABLE"_s, u"mic.m4a"_s));
    EXPECT_EQ(job->job.systemURL, trackPath(u"A-DECODABLE"_s, u"system.m4a"_s));

    EXPECT_EQ(linesStartingWith(u"RECOVERY при запуске"_s),
              QStringList{u"RECOVERY при запуске: в очередь=2 восстановимо=1 прервано=2 достроено=1 пишутся=0"_s});
    EXPECT_TRUE(lines().contains(u"ФАЗА "_s + uuidText(transcribed.id()) + u" processing → done (recovery: транскрипт уже есть)"_s));
    EXPECT_TRUE(lines().contains(u"ФАЗА "_s + uuidText(noFolder.id()) + u" recording → recorded (recovery: аудио нет)"_s));
    EXPECT_TRUE(lines().contains(u"ФАЗА "_s + uuidText(undecodable.id())
                                 + u" recording → recorded (recovery: аудио не декодируется, восстановимо)"_s));
    EXPECT_FALSE(state.recoveryRetryScheduled());

    // Durable: a second connection reads the outcome.
    const auto reopened = store.openAgain();
    FetchDescriptor<Meeting> processing;
    processing.predicate = Predicate::equal(u"processingState"_s, u"processing"_s);
    EXPECT_EQ(reopened->mainContext().fetch(processing).size(), 2);
}

TEST_F(RecoveryTest, NothingLeftMeansNothingLogged)
{
    leftMeeting(u"done"_s, 3600);
    store.context().save();
    AppState &state = makeState();
    state.recoverInterruptedRecordings();
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_FALSE(state.recoveryRetryScheduled());
}

TEST_F(RecoveryTest, TheRecordingOfThisRunIsLeftAlone)
{
    AppState &state = makeState();
    state.startRecording(false);
    clearLines();
    state.recoverInterruptedRecordings(false);
    EXPECT_EQ(state.status(), RecordingStatus::recording);
    EXPECT_EQ(meeting(*state.recordingMeetingID())->processingState(), u"recording"_s);
    EXPECT_TRUE(linesStartingWith(u"ФАЗА"_s).isEmpty());
}

TEST_F(RecoveryTest, MeetingsAnotherCopyWritesAreSkippedAndRetriedOnce)
{
    Meeting freshTrack = leftMeeting(u"recording"_s, 3600, u"FRESH"_s);
    writeTrack(trackPath(u"FRESH"_s, u"system.m4a"_s), 1);
    touch(trackPath(u"FRESH"_s, u"system.m4a"_s), 20);
    Meeting justStarted = leftMeeting(u"recording"_s, 10, u"STARTED"_s);
    writeTrack(trackPath(u"STARTED"_s, u"system.m4a"_s), 1);
    touch(trackPath(u"STARTED"_s, u"system.m4a"_s), 40);
    store.context().save();
    QDir().mkpath(store.recordingsRoot() + u"/.import-running"_s);

    otherCopies = 1;
    AppState &state = makeState();
    state.recoverInterruptedRecordings();
    EXPECT_EQ(freshTrack.processingState(), u"recording"_s);
    EXPECT_EQ(justStarted.processingState(), u"recording"_s);
    const QStringList skipped = linesStartingWith(u"RECOVERY пропустил встречу"_s);
    EXPECT_EQ(skipped, (QStringList{u"RECOVERY пропустил встречу "_s + uuidText(freshTrack.id())
                                        + u" — её пишет другая копия приложения (дорожка свежая: true)"_s,
                                    u"RECOVERY пропустил встречу "_s + uuidText(justStarted.id())
                                        + u" — её пишет другая копия приложения (дорожка свежая: false)"_s}));
    // The other copy's import keeps its staging folder.
    EXPECT_TRUE(QFileInfo::exists(store.recordingsRoot() + u"/.import-running"_s));

    // A second pass keeps one retry pending.
    ASSERT_TRUE(state.recoveryRetryScheduled());
    state.recoverInterruptedRecordings(false);
    EXPECT_EQ(clock.sleepers(), 1u);

    // The other copy has quit by the retry: the rows are recovered; the retry does not sweep.
    otherCopies = 0;
    clearLines();
    clock.advance(90);
    EXPECT_EQ(linesStartingWith(u"RECOVERY повтор"_s), QStringList{u"RECOVERY повтор для пропущенных строк"_s});
    EXPECT_EQ(freshTrack.processingState(), u"processing"_s);
    EXPECT_EQ(justStarted.processingState(), u"processing"_s);
    EXPECT_FALSE(state.recoveryRetryScheduled());
    EXPECT_TRUE(QFileInfo::exists(store.recordingsRoot() + u"/.import-running"_s));
}

TEST_F(RecoveryTest, TheLaunchSweepsImportLeftoversOnlyWithoutAnotherCopy)
{
    const QString leftover = store.recordingsRoot() + u"/.import-0A1B"_s;
    for (int copies : {1, 0}) {
        SCOPED_TRACE(copies);
        QDir().mkpath(leftover);
        otherCopies = copies;
        AppState &state = makeState();
        state.recoverInterruptedRecordings();
        EXPECT_EQ(QFileInfo::exists(leftover), copies > 0);
    }
}

TEST_F(RecoveryTest, WithoutAnotherCopyFreshRowsAreRecovered)
{
    Meeting freshTrack = leftMeeting(u"recording"_s, 3600, u"FRESH"_s);
    writeTrack(trackPath(u"FRESH"_s, u"system.m4a"_s), 1);
    Meeting justStarted = leftMeeting(u"recording"_s, 10);
    store.context().save();
    AppState &state = makeState();
    state.recoverInterruptedRecordings();
    EXPECT_EQ(freshTrack.processingState(), u"processing"_s);
    EXPECT_EQ(justStarted.processingState(), u"recorded"_s);
    EXPECT_FALSE(state.recoveryRetryScheduled());
}

TEST(TrackDuration, DecodingCountsTheFramesNotTheHeader)
{
    QTemporaryDir folder;
    const QString finished = folder.path() + u"/finished.m4a"_s;
    writeTrack(finished, 7);
    EXPECT_NEAR(AudioFileReader::decodedDuration(finished), 7, 0.03);
    const QString open = folder.path() + u"/open.m4a"_s;
    writeTrack(open, 12, false);
    const double decoded = AudioFileReader::decodedDuration(open);
    EXPECT_GE(decoded, 4.9);
    EXPECT_LE(decoded, 12.05);
    AppStateStore::writeFile(folder.path() + u"/junk.m4a"_s, QByteArray(4096, 'x'));
    EXPECT_THROW(AudioFileReader::decodedDuration(folder.path() + u"/junk.m4a"_s), AudioFileError);
}
