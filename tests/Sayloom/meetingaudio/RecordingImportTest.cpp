// The application's import of a recording on a real store file: a picked file becomes a saved,
// queued meeting; duplicates and silent files are asked about; a failed save leaves nothing.

#include "StateFixture.h"
#include "MediaTools.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "foundation/UuidText.h"
#include "capture/AudioRecorder.h"
#include "meetingaudio/RecordingImport.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "store/ModelContext.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> noRun(TranscriptionRunInput)
{
    co_return;
}

class RecordingImportTest : public StateFixture {
public:
    AppState &makeState()
    {
        // The transcription itself is another subsystem's; the test reads what was handed to it.
        AppState &state = StateFixture::makeState([this](TranscriptionRunInput input) {
            handed.append(input.meeting.id());
            return noRun(std::move(input));
        });
        interaction.confirm = [this](const QString &title, const QString &text) {
            questions.append(title + u": "_s + text);
            return answer;
        };
        RecordingImport::install(state, interaction);
        return state;
    }

    QString speech()
    {
        const QString file = store.folder() + u"/Созвон.wav"_s;
        EXPECT_TRUE(runTool(u"espeak-ng"_s, {u"-v"_s, u"ru"_s, u"-w"_s, file, u"Добрый день, коллеги. Начнём встречу."_s}));
        return file;
    }
    QList<Meeting> storedMeetings()
    {
        auto other = store.openAgain();
        return other->mainContext().fetch(FetchDescriptor<Meeting>());
    }
    QStringList recordingEntries() const
    {
        return QDir(store.recordingsRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QStringList questions;
    QList<QUuid> handed;
    bool answer = false;
};

} // namespace

TEST_F(RecordingImportTest, APickedFileBecomesAStoredQueuedMeeting)
{
    AppState &state = makeState();
    ASSERT_TRUE(state.canImportRecording());
    const QString file = speech();
    runSync(state.importRecording(file, MeetingImporter::Options()));
    const QList<Meeting> meetings = storedMeetings();
    ASSERT_EQ(meetings.size(), 1);
    const Meeting &meeting = meetings.first();
    EXPECT_TRUE(meeting.importedMixedTrack());
    EXPECT_EQ(meeting.importedSourceName(), u"Созвон.wav"_s);
    EXPECT_EQ(meeting.importedSourceKey().split(u'-').size(), 3);
    EXPECT_GT(meeting.duration(), 1.0);
    ASSERT_TRUE(meeting.audioFolder());
    EXPECT_NE(*meeting.audioFolder(), uuidText(meeting.id()));
    EXPECT_TRUE(QFileInfo::exists(store.recordingsRoot() + u'/' + *meeting.audioFolder() + u"/system.m4a"_s));
    EXPECT_EQ(recordingEntries(), QStringList{*meeting.audioFolder()});
    EXPECT_TRUE(waitUntil([&] { return handed.contains(meeting.id()); }));
    EXPECT_FALSE(state.importingSourceName());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
}

TEST_F(RecordingImportTest, ADuplicateIsAskedAboutAndImportedOnlyWhenConfirmed)
{
    AppState &state = makeState();
    const QString file = speech();
    runSync(state.importRecording(file, MeetingImporter::Options()));
    ASSERT_EQ(storedMeetings().size(), 1);
    const QString title = storedMeetings().first().title();

    answer = false;
    runSync(state.importRecording(file, MeetingImporter::Options()));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions.first(), u"Эта запись уже импортирована: Файл «Созвон.wav» уже есть в архиве — «"_s + title
                                     + u"». Импортировать ещё раз?"_s);
    EXPECT_EQ(storedMeetings().size(), 1);
    EXPECT_EQ(recordingEntries().size(), 1);

    answer = true;
    runSync(state.importRecording(file, MeetingImporter::Options()));
    const QList<Meeting> meetings = storedMeetings();
    ASSERT_EQ(meetings.size(), 2);
    EXPECT_EQ(meetings[0].importedSourceKey(), meetings[1].importedSourceKey());
    EXPECT_EQ(recordingEntries().size(), 2);
}

TEST_F(RecordingImportTest, ASilentFileIsImportedOnlyWhenConfirmed)
{
    AppState &state = makeState();
    const QString file = store.folder() + u"/тишина.wav"_s;
    ASSERT_TRUE(runTool(u"sox"_s, {u"-n"_s, u"-r"_s, u"16000"_s, u"-c"_s, u"1"_s, file, u"trim"_s, u"0"_s, u"2"_s}));
    answer = false;
    runSync(state.importRecording(file, MeetingImporter::Options()));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().startsWith(u"В файле не найдено речи: В «тишина.wav» слышна только тишина."_s));
    EXPECT_TRUE(storedMeetings().isEmpty());
    EXPECT_TRUE(recordingEntries().isEmpty());
    answer = true;
    runSync(state.importRecording(file, MeetingImporter::Options()));
    EXPECT_EQ(storedMeetings().size(), 1);
}

TEST_F(RecordingImportTest, AFailedSaveLeavesNoMeetingNoFolderAndNothingQueued)
{
    AppState &state = makeState();
    // Pending work of someone else in the same context must survive the failed import.
    Meeting other = store.meeting(u"Чужая правка"_s);
    ASSERT_TRUE(store.runSql(u"CREATE TRIGGER refuse BEFORE INSERT ON ZMEETING WHEN NEW.ZIMPORTEDMIXEDTRACK = 1 "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    runSync(state.importRecording(speech(), MeetingImporter::Options()));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first(), u"Не удалось импортировать запись: Не удалось импортировать запись: встреча не сохранилась в архиве."_s);
    EXPECT_TRUE(recordingEntries().isEmpty());
    EXPECT_TRUE(handed.isEmpty());
    // The import's record left the context; the other pending change still saves.
    store.context().save();
    const QList<Meeting> meetings = storedMeetings();
    ASSERT_EQ(meetings.size(), 1);
    EXPECT_EQ(meetings.first().title(), u"Чужая правка"_s);
}

TEST_F(RecordingImportTest, AFileWithoutSoundIsReportedAndASecondImportWaits)
{
    AppState &state = makeState();
    const QString text = store.folder() + u"/заметки.txt"_s;
    AppStateStore::writeFile(text, "просто текст");
    runSync(state.importRecording(text, MeetingImporter::Options()));
    EXPECT_EQ(alerts, QStringList{u"Не удалось импортировать запись: В этом файле нет звука, который можно расшифровать."_s});

    alerts.clear();
    state.registerOperation(OperationChannel::recordingImport, OperationScope::source(u"другой.wav"_s));
    const RecordingImport::Outcome outcome = runSync(RecordingImport::importWithOutcome(state, speech(), MeetingImporter::Options()));
    EXPECT_TRUE(std::holds_alternative<RecordingImport::Busy>(outcome));
    runSync(state.importRecording(speech(), MeetingImporter::Options()));
    EXPECT_EQ(alerts, QStringList{u"Идёт импорт"_s});
    EXPECT_TRUE(storedMeetings().isEmpty());
}
