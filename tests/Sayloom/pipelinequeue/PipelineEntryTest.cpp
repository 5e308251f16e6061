// The application state's side of the pipeline on a real store file: the guards of a
// re-recognition, the import into the queue and its file dialog, the stop control, the status
// snapshot, the busy list and the closing of a recording on quit (with the real recorder on the
// test environment's sound server).

#include "AppStateStore.h"
#include "CaptureTestSupport.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "capture/AudioRecorder.h"
#include "capture/MicListenerRegistry.h"
#include "capture/MicrophoneUsers.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/UuidText.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "store/ModelContext.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QLabel>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// The transcription runs the state starts. The real run ends by itself at a moment the test
// cannot choose; these end when the test releases their meeting (at once when it is not held),
// and the lanes and guards are observed while they wait.
class HeldRuns : public QObject {
    Q_OBJECT
public:
    std::vector<TranscriptionRunInput> inputs;
    QSet<QUuid> held;
    int ended = 0;

    void release(const QUuid &meetingID)
    {
        held.remove(meetingID);
        Q_EMIT changed();
    }
    void releaseAll()
    {
        held.clear();
        Q_EMIT changed();
    }
    const TranscriptionRunInput *inputFor(const QUuid &meetingID) const
    {
        for (const TranscriptionRunInput &input : inputs) {
            if (input.meeting.id() == meetingID)
                return &input;
        }
        return nullptr;
    }

Q_SIGNALS:
    void changed();
};

QCoro::Task<> heldRun(HeldRuns *runs, TranscriptionRunInput input)
{
    runs->inputs.push_back(input);
    const QUuid id = input.meeting.id();
    while (runs->held.contains(id))
        co_await qCoro(runs, &HeldRuns::changed);
    ++runs->ended;
}

QCoro::Task<> finished()
{
    co_return;
}

class StateUnderTest : public AppState {
public:
    using AppState::AppState;
    using AppState::setRecordingMeetingID;
    using AppState::setStatus;
};

class PipelineEntry : public ::testing::Test {
public:
    void SetUp() override
    {
        AppSettings::StorageLocation::setCustomDataDirectory(store.folder());
        m_lines.emplace();
    }
    void TearDown() override
    {
        m_state.reset();
        m_lines.reset();
        AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
    }

    StateUnderTest &makeState(std::shared_ptr<RecordingControlling> recorder = std::make_shared<AudioRecorder>())
    {
        m_state.reset();
        alerts.clear();
        AppState::Options options;
        options.headless = true;
        options.container = store.sharedContainer();
        options.systemBus = [] { return QDBusConnection(u"no-system-bus"_s); };
        options.micListeners = &registry;
        options.presentAlert = [this](const QString &title, const QString &text) { alerts.append(title + u": "_s + text); };
        HeldRuns *held = &runs;
        options.runTranscription = [held](TranscriptionRunInput input) { return heldRun(held, std::move(input)); };
        m_state = std::make_unique<StateUnderTest>(std::move(recorder), std::move(options));
        return *m_state;
    }

    QStringList lines() const { return m_lines->lines(); }
    // Lines written from now on only.
    void clearLines()
    {
        m_lines.reset();
        m_lines.emplace();
    }

    // A saved meeting with its own folder holding these track files.
    Meeting meetingWithTracks(const QString &title, const QStringList &tracks)
    {
        const QString folder = Meeting::newAudioFolderName();
        Meeting meeting = store.meeting(title, folder);
        for (const QString &track : tracks)
            AppStateStore::writeFile(trackPath(meeting, track), "track");
        store.context().save();
        return meeting;
    }
    QString trackPath(const Meeting &meeting, const QString &name) const
    {
        return store.recordingsRoot() + u'/' + *meeting.audioFolder() + u'/' + name;
    }

    // Waits until the pipeline holds nothing any more.
    bool pipelineIdle()
    {
        return waitUntil([this] {
            const MeetingPipeline::State &pipeline = m_state->meetingPipeline().state();
            return !pipeline.isDraining && pipeline.busyMeetingIDs().isEmpty();
        });
    }

    AppSettings::StoreOverride settings;
    AppStateStore store;
    MicListenerRegistry registry{std::make_shared<InMemoryMicListenerStore>(), MicrophoneUsers::liveResolver()};
    HeldRuns runs;
    QStringList alerts;

private:
    std::unique_ptr<StateUnderTest> m_state;
    std::optional<LifecycleLines> m_lines;
};

} // namespace

TEST(ProcessingProgressText, RoundsThePercentage)
{
    struct Case {
        std::optional<double> fraction;
        QString text;
    };
    const Case cases[] = {
        {std::nullopt, u"Расшифровка…"_s},
        {0.426, u"Расшифровка… 43%"_s},
        {0.005, u"Расшифровка… 1%"_s},
        {0.004, u"Расшифровка… 0%"_s},
        {1.0, u"Расшифровка… 100%"_s},
        {0.0, u"Расшифровка… 0%"_s},
    };
    for (const Case &test : cases)
        EXPECT_EQ((ProcessingProgress{u"Расшифровка…"_s, test.fraction}).displayText(), test.text) << test.fraction.value_or(-1);
}

TEST_F(PipelineEntry, GuardsOfARecognitionRunInOrder)
{
    const QString recordingAlert =
        u"Идёт запись: Эта встреча сейчас записывается. Дождитесь окончания записи — распознавание запустится автоматически."_s;
    const QString waitingAlert =
        u"Идёт расшифровка: Эта встреча ещё ждёт расшифровки. Дождитесь окончания, затем запустите повторное распознавание."_s;
    const QString improvingAlert = u"Идёт обработка через LLM: Дождитесь её окончания, затем запустите повторное распознавание."_s;
    const QString batchAlert =
        u"Идёт обработка через LLM: Эта встреча стоит в очереди пакетной обработки. Дождитесь окончания — или остановите обработку: "
        "«Остановить пакетную обработку» в меню ✨ этой карточки, «Остановить обработку через LLM» в контекстном меню списка."_s;
    const QString summaryAlert = u"Собирается саммари: Дождитесь окончания, затем запустите повторное распознавание."_s;
    const QString noFilesAlert = u"Не удалось запустить распознавание: Аудиофайлы этой встречи не найдены."_s;

    using Arrange = std::function<void(PipelineEntry &, StateUnderTest &, const Meeting &)>;
    const Arrange nothing = [](PipelineEntry &, StateUnderTest &, const Meeting &) {};
    const Arrange recorded = [](PipelineEntry &, StateUnderTest &state, const Meeting &meeting) {
        state.setRecordingMeetingID(meeting.id());
    };
    const Arrange queued = [](PipelineEntry &, StateUnderTest &state, const Meeting &meeting) {
        state.meetingPipeline().enqueue({meeting, std::nullopt, std::nullopt});
    };
    const Arrange transcribed = [](PipelineEntry &test, StateUnderTest &state, const Meeting &meeting) {
        test.runs.held.insert(meeting.id());
        state.meetingPipeline().enqueue({meeting, std::nullopt, std::nullopt});
        state.kickPipeline();
        ASSERT_TRUE(waitUntil([&] { return state.processingMeetingID() == meeting.id(); }));
    };
    const Arrange improving = [](PipelineEntry &, StateUnderTest &state, const Meeting &meeting) {
        state.registerOperation(OperationChannel::improve, OperationScope::meeting(meeting.id()));
        state.setImproveClaim({{meeting.id()}, false});
    };
    const Arrange inBatch = [](PipelineEntry &, StateUnderTest &state, const Meeting &meeting) {
        state.setImproveClaim({{meeting.id(), fixedUuid(77)}, true});
    };
    const Arrange summarizing = [](PipelineEntry &, StateUnderTest &state, const Meeting &meeting) {
        state.registerOperation(OperationChannel::summary, OperationScope::meeting(meeting.id()));
    };
    // Another meeting is being recognised again and waits in its run.
    const Arrange laneBusy = [](PipelineEntry &test, StateUnderTest &state, const Meeting &) {
        const Meeting other = test.meetingWithTracks(u"Другая"_s, {u"system.m4a"_s});
        test.runs.held.insert(other.id());
        state.reprocessMeeting(other);
        ASSERT_TRUE(waitUntil([&] { return test.runs.inputFor(other.id()) != nullptr; }));
    };
    const auto both = [](Arrange first, Arrange second) {
        return [first, second](PipelineEntry &test, StateUnderTest &state, const Meeting &meeting) {
            first(test, state, meeting);
            second(test, state, meeting);
        };
    };

    struct Case {
        const char *name;
        Arrange arrange;
        QStringList tracks;
        QStringList alerts;
        std::optional<std::pair<std::optional<QString>, std::optional<QString>>> started;   // mic and system track names
    };
    const std::pair<std::optional<QString>, std::optional<QString>> cafAndSystem{u"mic.caf"_s, u"system.m4a"_s};
    const Case cases[] = {
        {"another meeting's recognition runs: nothing, not even the recording alert", both(laneBusy, recorded),
         {u"system.m4a"_s}, {}, std::nullopt},
        {"being recorded", recorded, {u"system.m4a"_s}, {recordingAlert}, std::nullopt},
        {"queued after its call", both(queued, improving), {u"system.m4a"_s}, {waitingAlert}, std::nullopt},
        {"transcribed after its call", both(transcribed, improving), {u"system.m4a"_s}, {waitingAlert}, std::nullopt},
        {"improved right now", both(improving, summarizing), {u"system.m4a"_s}, {improvingAlert}, std::nullopt},
        {"waiting in a batch", inBatch, {u"system.m4a"_s}, {batchAlert}, std::nullopt},
        {"its summary is being built", summarizing, {u"system.m4a"_s}, {summaryAlert}, std::nullopt},
        {"no track files", nothing, {u"notes.txt"_s}, {noFilesAlert}, std::nullopt},
        {"mic.caf and system.m4a", nothing, {u"mic.caf"_s, u"system.m4a"_s}, {}, cafAndSystem},
        {"mic.m4a is taken over mic.caf", nothing, {u"mic.caf"_s, u"mic.m4a"_s, u"system.m4a"_s}, {},
         std::pair<std::optional<QString>, std::optional<QString>>{u"mic.m4a"_s, u"system.m4a"_s}},
        {"the system track alone", nothing, {u"system.m4a"_s}, {},
         std::pair<std::optional<QString>, std::optional<QString>>{std::nullopt, u"system.m4a"_s}},
        {"the microphone track alone", nothing, {u"mic.m4a"_s}, {},
         std::pair<std::optional<QString>, std::optional<QString>>{u"mic.m4a"_s, std::nullopt}},
    };

    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        runs.releaseAll();
        StateUnderTest &state = makeState();
        runs.inputs.clear();
        const Meeting meeting = meetingWithTracks(u"Планёрка"_s, test.tracks);
        test.arrange(*this, state, meeting);
        const std::optional<QUuid> reprocessingBefore = state.reprocessingMeetingID();
        const std::optional<ProcessingProgress> lineBefore = state.progress().line(ProgressChannel::reprocess);
        runs.held.insert(meeting.id());

        state.reprocessMeeting(meeting);

        EXPECT_EQ(alerts, test.alerts);
        if (!test.started) {
            EXPECT_EQ(state.reprocessingMeetingID(), reprocessingBefore);
            EXPECT_EQ(state.progress().line(ProgressChannel::reprocess), lineBefore);
            QCoreApplication::processEvents();
            EXPECT_TRUE(std::none_of(runs.inputs.cbegin(), runs.inputs.cend(), [&meeting](const TranscriptionRunInput &input) {
                return input.isReprocess && input.meeting.id() == meeting.id();
            }));
            continue;
        }
        EXPECT_EQ(state.reprocessingMeetingID(), meeting.id());
        EXPECT_EQ(state.progress().line(ProgressChannel::reprocess), (ProcessingProgress{u"Подготовка…"_s, std::nullopt}));
        ASSERT_TRUE(waitUntil([&] { return runs.inputFor(meeting.id()) != nullptr; }));
        const TranscriptionRunInput &input = *runs.inputFor(meeting.id());
        const auto path = [&](const std::optional<QString> &name) {
            return name ? std::optional(trackPath(meeting, *name)) : std::nullopt;
        };
        EXPECT_EQ(input.micURL, path(test.started->first));
        EXPECT_EQ(input.systemURL, path(test.started->second));
        EXPECT_EQ(input.channel, ProgressChannel::reprocess);
        EXPECT_TRUE(input.isReprocess);
        EXPECT_EQ(input.context, &state.mainContext());
        runs.release(meeting.id());
        ASSERT_TRUE(pipelineIdle());
        EXPECT_FALSE(state.reprocessingMeetingID());
        EXPECT_FALSE(state.progress().line(ProgressChannel::reprocess));
    }
    runs.releaseAll();
}

TEST_F(PipelineEntry, StoppingARecognitionCancelsOnlyWhileItTranscribes)
{
    StateUnderTest &state = makeState();
    state.stopReprocessing();
    EXPECT_FALSE(state.progress().line(ProgressChannel::reprocess));

    const Meeting meeting = meetingWithTracks(u"Повтор"_s, {u"mic.m4a"_s, u"system.m4a"_s});
    runs.held.insert(meeting.id());
    state.reprocessMeeting(meeting);
    ASSERT_TRUE(waitUntil([&] { return runs.inputFor(meeting.id()) != nullptr; }));
    state.publishProgress(ProgressChannel::reprocess, u"Распознавание речи…"_s, 0.5);
    state.stopReprocessing();
    EXPECT_EQ(state.progress().line(ProgressChannel::reprocess), (ProcessingProgress{u"Останавливаю…"_s, std::nullopt}));
    EXPECT_TRUE(runs.inputFor(meeting.id())->cancellation.isCancelled());

    // The run ends on its token; the line is emptied and the lane is free again.
    runs.release(meeting.id());
    ASSERT_TRUE(pipelineIdle());
    EXPECT_FALSE(state.progress().line(ProgressChannel::reprocess));
    state.stopReprocessing();
    EXPECT_FALSE(state.progress().line(ProgressChannel::reprocess));
}

TEST_F(PipelineEntry, ARetranscriptionFromFilesBypassesThePipeline)
{
    StateUnderTest &state = makeState();
    // A waiting improvement would be taken by the follow-up passes, which this road does not run.
    QList<QUuid> improved;
    state.setAutoImproveRunner([&improved](Meeting meeting) {
        improved.append(meeting.id());
        return finished();
    });
    const Meeting waiting = store.meeting(u"Ждёт улучшения"_s);
    store.context().save();
    state.pendingImprove().append(waiting.id());
    const Meeting meeting = meetingWithTracks(u"Из файлов"_s, {u"mic.caf"_s, u"system.m4a"_s});

    runSync(state.retranscribeFromFiles(meeting));

    ASSERT_EQ(runs.inputs.size(), 1u);
    const TranscriptionRunInput &input = runs.inputs.front();
    EXPECT_EQ(input.meeting.id(), meeting.id());
    EXPECT_EQ(input.micURL, trackPath(meeting, u"mic.caf"_s));
    EXPECT_EQ(input.systemURL, trackPath(meeting, u"system.m4a"_s));
    EXPECT_EQ(input.channel, ProgressChannel::reprocess);
    EXPECT_TRUE(input.isReprocess);
    EXPECT_EQ(input.context, &state.mainContext());
    QCoreApplication::processEvents();
    const MeetingPipeline::State &pipeline = state.meetingPipeline().state();
    EXPECT_FALSE(pipeline.isDraining);
    EXPECT_TRUE(pipeline.transcribing.isEmpty());
    EXPECT_TRUE(pipeline.postProcessing.isEmpty());
    EXPECT_TRUE(improved.isEmpty());
}

TEST_F(PipelineEntry, PhaseLinesOnlyForAChangedStage)
{
    StateUnderTest &state = makeState();
    Meeting meeting = store.meeting(u"Стадии"_s);
    meeting.setProcessingState(u"processing"_s);
    state.setProcessingState(MeetingPhase::processing, meeting, u"без изменений"_s);
    state.setProcessingState(MeetingPhase::done, meeting, u"расшифровка готова"_s);
    state.setProcessingState(MeetingPhase::recorded, meeting, u"ошибка расшифровки"_s);
    EXPECT_EQ(meeting.processingState(), u"recorded"_s);
    const QString id = uuidText(meeting.id());
    EXPECT_EQ(lines(), (QStringList{u"ФАЗА "_s + id + u" processing → done (расшифровка готова)"_s,
                                    u"ФАЗА "_s + id + u" done → recorded (ошибка расшифровки)"_s}));
}

TEST_F(PipelineEntry, AnImportWhileIdleIsSavedQueuedAndRun)
{
    StateUnderTest &state = makeState();
    Meeting meeting = meetingWithTracks(u"Импорт"_s, {u"import.m4a"_s});
    meeting.setProcessingState(u"recorded"_s);
    store.context().save();
    runs.held.insert(meeting.id());

    state.queueImportedMeeting({meeting, trackPath(meeting, u"import.m4a"_s)});

    const QString id = uuidText(meeting.id());
    EXPECT_EQ(lines(), (QStringList{u"ФАЗА "_s + id + u" recorded → processing (импорт в очередь)"_s,
                                    u"ИМПОРТ → в очередь расшифровки встреча="_s + id + u" (запись идёт: false)"_s}));
    EXPECT_FALSE(store.context().hasChanges());
    EXPECT_TRUE(state.meetingPipeline().state().isDraining);
    ASSERT_TRUE(waitUntil([&] { return runs.inputFor(meeting.id()) != nullptr; }));
    const TranscriptionRunInput &input = *runs.inputFor(meeting.id());
    EXPECT_FALSE(input.micURL);
    EXPECT_EQ(input.systemURL, trackPath(meeting, u"import.m4a"_s));
    EXPECT_EQ(input.channel, ProgressChannel::recording);
    EXPECT_FALSE(input.isReprocess);
    EXPECT_EQ(state.processingMeetingID(), meeting.id());
    runs.release(meeting.id());
    ASSERT_TRUE(pipelineIdle());
    EXPECT_FALSE(state.processingMeetingID());
}

TEST_F(PipelineEntry, AnImportDuringARecordingWaitsForTheKickAfterIt)
{
    StateUnderTest &state = makeState();
    state.setStatus(RecordingStatus::recording);
    const Meeting meeting = meetingWithTracks(u"Импорт"_s, {u"import.m4a"_s});
    state.queueImportedMeeting({meeting, trackPath(meeting, u"import.m4a"_s)});
    EXPECT_TRUE(lines().contains(u"ИМПОРТ → в очередь расшифровки встреча="_s + uuidText(meeting.id()) + u" (запись идёт: true)"_s));
    QCoreApplication::processEvents();
    EXPECT_FALSE(state.meetingPipeline().state().isDraining);
    EXPECT_EQ(queuedMeetingIDs(state.meetingPipeline().state().queue), QList<QUuid>{meeting.id()});
    EXPECT_TRUE(runs.inputs.empty());

    // The end of the recording kicks the queue.
    state.setStatus(RecordingStatus::idle);
    state.kickPipeline();
    ASSERT_TRUE(pipelineIdle());
    EXPECT_EQ(runs.ended, 1);
    EXPECT_NE(runs.inputFor(meeting.id()), nullptr);
}

TEST_F(PipelineEntry, AnImportDuringARecordingJoinsARunningLoop)
{
    StateUnderTest &state = makeState();
    const Meeting first = meetingWithTracks(u"Звонок"_s, {u"mic.m4a"_s, u"system.m4a"_s});
    runs.held.insert(first.id());
    state.meetingPipeline().enqueue({first, trackPath(first, u"mic.m4a"_s), trackPath(first, u"system.m4a"_s)});
    state.kickPipeline();
    ASSERT_TRUE(waitUntil([&] { return runs.inputFor(first.id()) != nullptr; }));

    state.setStatus(RecordingStatus::stopping);
    const Meeting imported = meetingWithTracks(u"Импорт"_s, {u"import.m4a"_s});
    state.queueImportedMeeting({imported, trackPath(imported, u"import.m4a"_s)});
    runs.release(first.id());
    ASSERT_TRUE(waitUntil([&] { return runs.ended == 2; }));
    EXPECT_EQ(runs.inputs.back().meeting.id(), imported.id());
}

TEST_F(PipelineEntry, TheImportPanelHandsOneFileToTheImport)
{
    StateUnderTest &state = makeState();
    // Nothing can be imported yet: no panel.
    EXPECT_FALSE(state.canImportRecording());
    EXPECT_EQ(state.showImportPanel(), nullptr);

    std::vector<std::pair<QString, MeetingImporter::Options>> imports;
    state.setRecordingImporter([&imports](QString file, MeetingImporter::Options options) {
        imports.emplace_back(file, options);
        return finished();
    });
    ASSERT_TRUE(state.canImportRecording());

    const QString file = store.folder() + u"/звонок.mp3"_s;
    AppStateStore::writeFile(file, "ID3");
    struct Case {
        const char *name;
        bool confirm;
    };
    for (const Case test : {Case{"cancelled", false}, Case{"confirmed", true}}) {
        SCOPED_TRACE(test.name);
        QPointer<QFileDialog> panel = state.showImportPanel();
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowTitle(), u"Импорт записи"_s);
        EXPECT_EQ(panel->labelText(QFileDialog::Accept), u"Импортировать"_s);
        EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(panel->windowModality(), Qt::ApplicationModal);
        const auto *message = panel->findChild<QLabel *>(u"importMessage"_s);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), u"Выберите аудио- или видеофайл со встречей. Из видео возьмётся только звук."_s);
        ASSERT_EQ(panel->nameFilters().size(), 1);
        const QString filter = panel->nameFilters().first();
        for (const QString &pattern : {u"*.mp3"_s, u"*.m4a"_s, u"*.wav"_s, u"*.mp4"_s, u"*.mkv"_s})
            EXPECT_TRUE(filter.contains(pattern)) << pattern.toStdString();
        EXPECT_FALSE(filter.contains(u"*.txt"_s));

        panel->selectFile(file);
        // The dialog's own buttons call these.
        QDialog *dialog = panel.data();
        if (test.confirm)
            dialog->accept();
        else
            dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return panel.isNull(); }));
        EXPECT_EQ(imports.size(), test.confirm ? 1u : 0u);
    }
    EXPECT_EQ(QFileInfo(imports.front().first).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    EXPECT_EQ(imports.front().second, MeetingImporter::Options());
}

TEST_F(PipelineEntry, StatusSnapshotAndBusyList)
{
    StateUnderTest &state = makeState();
    EXPECT_TRUE(state.busyDescriptions().isEmpty());
    EXPECT_EQ(state.pipelineStatusSnapshot(), ArchivePipelineStatus::Pipeline());

    const Meeting a = meetingWithTracks(u"A"_s, {u"system.m4a"_s});
    const Meeting b = meetingWithTracks(u"B"_s, {u"system.m4a"_s});
    const Meeting c = meetingWithTracks(u"C"_s, {u"system.m4a"_s});
    const Meeting d = meetingWithTracks(u"D"_s, {u"system.m4a"_s});
    for (const Meeting &meeting : {a, d})
        runs.held.insert(meeting.id());
    state.meetingPipeline().enqueue({a, std::nullopt, trackPath(a, u"system.m4a"_s)});
    state.meetingPipeline().enqueue({b, std::nullopt, trackPath(b, u"system.m4a"_s)});
    state.meetingPipeline().enqueue({c, std::nullopt, trackPath(c, u"system.m4a"_s)});
    state.kickPipeline();
    ASSERT_TRUE(waitUntil([&] { return state.processingMeetingID() == a.id(); }));
    state.reprocessMeeting(d);
    ASSERT_TRUE(waitUntil([&] { return runs.inputFor(d.id()) != nullptr; }));
    state.setStatus(RecordingStatus::recording);
    state.pendingImprove().append(fixedUuid(90));
    state.registerOperation(OperationChannel::improve, OperationScope::meeting(fixedUuid(91)));
    state.registerOperation(OperationChannel::summary, OperationScope::meeting(fixedUuid(92)));
    state.publishProgress(ProgressChannel::recording, u"Распознавание речи…"_s, 0.426);

    EXPECT_EQ(state.busyDescriptions(), (QStringList{u"идёт запись"_s, u"расшифровка встреч (3)"_s, u"повторное распознавание речи"_s,
                                                     u"обработка через LLM"_s, u"пересборка саммари"_s, u"сборка итогов встречи"_s}));
    ArchivePipelineStatus::Pipeline expected;
    expected.isRecording = true;
    expected.isDrainingQueue = true;
    expected.transcribingMeetingID = a.id();
    expected.transcribingProgress = u"Распознавание речи… 43%"_s;
    expected.queuedMeetingIDs = {b.id(), c.id()};
    expected.reprocessingMeetingID = d.id();
    expected.reprocessingProgress = u"Подготовка…"_s;
    expected.improvingMeetingID = fixedUuid(91);
    expected.summarizingMeetingID = fixedUuid(92);
    EXPECT_EQ(state.pipelineStatusSnapshot(), expected);

    // A line left on an idle lane is not reported.
    runs.release(d.id());
    ASSERT_TRUE(waitUntil([&] { return !state.reprocessingMeetingID(); }));
    state.publishProgress(ProgressChannel::reprocess, u"Останавливаю…"_s);
    EXPECT_FALSE(state.pipelineStatusSnapshot().reprocessingProgress);
    runs.release(a.id());
    ASSERT_TRUE(pipelineIdle());
    EXPECT_FALSE(state.pipelineStatusSnapshot().transcribingProgress);
    EXPECT_EQ(runs.ended, 4);
}

TEST_F(PipelineEntry, QuittingWhileIdleWritesBothLinesAndStopsTheQueue)
{
    StateUnderTest &state = makeState();
    runSync(state.finalizeForQuit());
    EXPECT_EQ(lines(), (QStringList{u"ВЫХОД во время записи: финализирую дорожки встреча=— статус=idle"_s,
                                    u"ВЫХОД: дорожки закрыты, статус=idle"_s}));
    EXPECT_TRUE(state.isTerminating());

    const Meeting meeting = meetingWithTracks(u"После выхода"_s, {u"system.m4a"_s});
    state.meetingPipeline().enqueue({meeting, std::nullopt, trackPath(meeting, u"system.m4a"_s)});
    state.kickPipeline();
    QCoreApplication::processEvents();
    EXPECT_FALSE(state.meetingPipeline().state().isDraining);
    EXPECT_TRUE(runs.inputs.empty());
}

// The recorder on the test environment's sound server.
TEST_F(PipelineEntry, QuittingDuringARecordingClosesItsTracksAndQueuesWithoutRunning)
{
    struct Case {
        const char *name;
        bool stopFirst;
    };
    for (const Case test : {Case{"recording", false}, Case{"already stopping", true}}) {
        SCOPED_TRACE(test.name);
        StateUnderTest &state = makeState();
        clearLines();
        state.startRecording(false);
        const std::optional<QUuid> id = state.recordingMeetingID();
        ASSERT_TRUE(id);
        ASSERT_TRUE(waitUntil([&] { return lines().join(u'\n').contains(u"СТАРТ записи встреча="_s + uuidText(*id)); }))
            << lines().join(u'\n').toStdString() << alerts.join(u'\n').toStdString();
        const ArchivePipelineStatus::Pipeline recording = state.pipelineStatusSnapshot();
        EXPECT_EQ(recording.recordingMeetingID, id);
        EXPECT_EQ(recording.recordingStartedAt, state.recordingStartedAt());
        EXPECT_TRUE(recording.recordingStartedAt);
        EXPECT_TRUE(recording.isRecording);
        EXPECT_EQ(state.busyDescriptions().value(0), u"идёт запись"_s);

        if (test.stopFirst) {
            state.stopRecording();
            ASSERT_EQ(state.status(), RecordingStatus::stopping);
            EXPECT_EQ(state.busyDescriptions().value(0), u"сохранение записи"_s);
        }
        runSync(state.finalizeForQuit());

        const QStringList written = lines();
        const QString exitLine = u"ВЫХОД во время записи: финализирую дорожки встреча="_s + uuidText(*id) + u" статус="_s
                                 + (test.stopFirst ? u"stopping"_s : u"recording"_s);
        const auto at = [&written](const QString &start) {
            for (qsizetype i = 0; i < written.size(); ++i) {
                if (written[i].startsWith(start))
                    return i;
            }
            return qsizetype(-1);
        };
        EXPECT_EQ(written.filter(u"СТОП запроса записи"_s).size(), 1);
        ASSERT_GE(at(exitLine), 0) << written.join(u'\n').toStdString();
        EXPECT_EQ(written.last(), u"ВЫХОД: дорожки закрыты, статус=idle"_s);
        EXPECT_LT(at(u"ФИНАЛИЗАЦИЯ → в очередь расшифровки встреча="_s + uuidText(*id)), written.size() - 1);
        if (!test.stopFirst) {
            EXPECT_LT(at(exitLine), at(u"СТОП запроса записи"_s));
        }

        // Queued, but no loop starts: the next launch queues it again.
        EXPECT_EQ(state.status(), RecordingStatus::idle);
        EXPECT_EQ(queuedMeetingIDs(state.meetingPipeline().state().queue), QList<QUuid>{*id});
        QCoreApplication::processEvents();
        EXPECT_FALSE(state.meetingPipeline().state().isDraining);
        EXPECT_TRUE(runs.inputs.empty());
        FetchDescriptor<Meeting> descriptor;
        descriptor.predicate = Predicate::equal(u"id"_s, *id);
        const QList<Meeting> stored = store.context().fetch(descriptor);
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first().processingState(), u"processing"_s);

        // And no recording starts any more.
        state.startRecording(false);
        EXPECT_EQ(state.status(), RecordingStatus::idle);
    }
}

#include "PipelineEntryTest.moc"
