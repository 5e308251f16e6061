// Deleting meetings that the queue, a transcription or an export still works on.

#include "StateFixture.h"
#include "CaptureTestSupport.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "capture/AudioRecorder.h"
#include "foundation/UuidText.h"
#include "meetingaudio/AudioExport.h"
#include "meetingaudio/MeetingDeletion.h"
#include "records/Records.h"
#include "settings/AppSettings.h"

#include <QCoroSignal>
#include <QProcess>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// Transcriptions that end when the test lets them (the real run ends at a moment of its own);
// each records its input.
class HeldRuns : public QObject {
    Q_OBJECT
public:
    QList<TranscriptionRunInput> inputs;
    bool holding = true;
    void release()
    {
        holding = false;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();
};

QCoro::Task<> heldRun(HeldRuns *runs, TranscriptionRunInput input)
{
    runs->inputs.append(input);
    while (runs->holding && !input.cancellation.isCancelled())
        co_await qCoro(runs, &HeldRuns::changed);
}

class MeetingDeletionTest : public StateFixture {
public:
    AppState &makeState()
    {
        HeldRuns *held = &runs;
        return StateFixture::makeState([held](TranscriptionRunInput input) { return heldRun(held, std::move(input)); });
    }
    Meeting saved(const QString &title)
    {
        Meeting meeting = store.meeting(title, Meeting::newAudioFolderName());
        store.context().save();
        return meeting;
    }
    QList<QUuid> startedRuns() const
    {
        QList<QUuid> ids;
        for (const TranscriptionRunInput &input : runs.inputs)
            ids.append(input.meeting.id());
        return ids;
    }

    HeldRuns runs;
};

} // namespace

TEST_F(MeetingDeletionTest, AQueuedMeetingLeavesTheQueueAndARunningOneIsCancelled)
{
    AppState &state = makeState();
    LifecycleLines lines;
    const Meeting running = saved(u"Идёт расшифровка"_s);
    const Meeting queued = saved(u"Ждёт"_s);
    state.meetingPipeline().enqueue(MeetingPipelineJob{running, std::nullopt, std::nullopt});
    state.meetingPipeline().enqueue(MeetingPipelineJob{queued, std::nullopt, std::nullopt});
    state.kickPipeline();
    ASSERT_TRUE(waitUntil([&] { return runs.inputs.size() == 1; }));

    ASSERT_TRUE(MeetingDeletion::deleteMeetings(state, {queued}));
    EXPECT_TRUE(lines.contains(u"УДАЛЕНИЕ → из очереди расшифровки убрано 1 встреч(и)"_s)) << lines.lines().join(u'\n').toStdString();
    EXPECT_FALSE(runs.inputs.first().cancellation.isCancelled());

    ASSERT_TRUE(MeetingDeletion::deleteMeetings(state, {running}));
    EXPECT_TRUE(lines.contains(u"УДАЛЕНИЕ → отменяю расшифровку встречи "_s + uuidText(running.id())));
    EXPECT_TRUE(runs.inputs.first().cancellation.isCancelled());
    runs.release();
    ASSERT_TRUE(waitUntil([&] { return state.meetingPipeline().state().transcribing.isEmpty(); }));
    EXPECT_EQ(startedRuns(), QList<QUuid>{running.id()});
    EXPECT_EQ(store.context().fetchCount(FetchDescriptor<Meeting>()), 0);
}

TEST_F(MeetingDeletionTest, DeletingAMeetingBeingExportedStopsTheExportSilently)
{
    AppState &state = makeState();
    Meeting meeting = saved(u"Длинная"_s);
    const QString track = store.recordingsRoot() + u'/' + *meeting.audioFolder() + u"/mic.caf"_s;
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=sample_rate=48000:duration=300"_s,
                               u"-c:a"_s, u"pcm_s16le"_s, track});
    ASSERT_TRUE(ffmpeg.waitForFinished(120000));
    const QString destination = store.outside() + u"/export.m4a"_s;
    QCoro::Task<> exporting = AudioExport::exportAudio(state, meeting, destination, interaction);
    ASSERT_EQ(state.exportingAudioMeetingID(), meeting.id());

    MeetingDeletion::cancelWork(state, {meeting.id()});
    const std::optional<ProcessingProgress> line = state.progress().line(ProgressChannel::audioExport);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->message, u"Останавливаю…"_s);
    runSync(std::move(exporting), std::chrono::minutes(2));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    EXPECT_FALSE(state.exportingAudioMeetingID());
    EXPECT_FALSE(state.progress().line(ProgressChannel::audioExport));
    EXPECT_FALSE(QFileInfo::exists(destination));
}

#include "MeetingDeletionTest.moc"
