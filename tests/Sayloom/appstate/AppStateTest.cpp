#include "AppStateStore.h"
#include "Gate.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "capture/AudioRecorder.h"
#include "journal/TalkHintJournal.h"
#include "roster/CallRosterHints.h"
#include "settings/AppSettings.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QMetaMethod>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

QUuid id(int n)
{
    return QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

// Transcriptions that wait while the test holds them: the lanes are observed while they run.
class HeldTranscriptions {
public:
    bool holding = true;
    Gate gate;
    std::vector<CancellationToken> tokens;

    void release()
    {
        holding = false;
        gate.open();
    }
};

QCoro::Task<> heldTranscription(HeldTranscriptions *runs, CancellationToken cancellation)
{
    runs->tokens.push_back(cancellation);
    while (runs->holding)
        co_await qCoro(&runs->gate, &Gate::opened);
}

// A state over a store file of its own, with a clock the test moves.
class StateUnderTest : public AppState {
public:
    StateUnderTest(AppStateStore &store, bool headless, double *clock, HeldTranscriptions *runs = nullptr)
        : AppState(std::make_shared<AudioRecorder>(), options(store, headless, clock, runs))
    {
    }
    using AppState::setStatus;

    QList<std::pair<QString, QString>> alerts;

private:
    Options options(AppStateStore &store, bool headless, double *clock, HeldTranscriptions *runs)
    {
        Options options;
        options.headless = headless;
        options.container = store.sharedContainer();
        options.now = [clock] { return Date(*clock); };
        // No logind on this bus: the watcher logs once and holds nothing.
        options.systemBus = [] { return QDBusConnection(u"no-system-bus"_s); };
        options.presentAlert = [this](const QString &title, const QString &text) { alerts.append({title, text}); };
        if (runs)
            options.runTranscription = [runs](TranscriptionRunInput input) { return heldTranscription(runs, input.cancellation); };
        return options;
    }
};

// Counts every change signal of the state by name.
class ChangeCounter : public QObject {
    Q_OBJECT
public:
    explicit ChangeCounter(QObject &object)
    {
        const QMetaObject &meta = *object.metaObject();
        const QMetaMethod noted = metaObject()->method(metaObject()->indexOfSlot("noted()"));
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0)
                QObject::connect(&object, method, this, noted);
        }
    }
    const std::map<QString, int> &counts() const { return m_counts; }
    void clear() { m_counts.clear(); }

public Q_SLOTS:
    void noted() { ++m_counts[QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name())]; }

private:
    std::map<QString, int> m_counts;
};

MeetingPipeline::Job jobFor(AppStateStore &store, const QUuid &meetingID)
{
    Meeting meeting(meetingID, u"В очереди"_s, Date(0));
    store.context().insert(meeting);
    return {meeting, std::nullopt, std::nullopt};
}

// A meeting marked interrupted although it has a line, saved: the launch clean-up clears it.
Meeting savedInterruptedMeeting(AppStateStore &store)
{
    Meeting marked = store.meeting(u"Прервана"_s);
    marked.setRecordingInterrupted(true);
    store.line(marked, 0);
    store.context().save();
    return marked;
}

} // namespace

TEST(AppState, OperationMirrorsChangeOnlyWhatChanged)
{
    AppStateStore store;
    double clock = 1000;
    StateUnderTest state(store, true, &clock);
    ChangeCounter changes(state);

    struct Step {
        const char *name;
        std::function<void()> act;
        std::map<QString, int> signals;
    };
    const Step steps[] = {
        {"improve on A", [&] { state.registerOperation(OperationChannel::improve, OperationScope::meeting(id(1))); },
         {{u"improvingMeetingIDChanged"_s, 1}}},
        {"republishing changes nothing", [&] { state.publishOperations(); }, {}},
        {"scenario on a person", [&] { state.registerOperation(OperationChannel::scenario, OperationScope::person(id(2))); },
         {{u"runningScenarioSpeakerIDChanged"_s, 1}}},
        {"merge of one meeting", [&] { state.registerOperation(OperationChannel::merge, OperationScope::meeting(id(3))); },
         {{u"mergingMeetingIDsChanged"_s, 1}}},
        {"merge on a person empties the set", [&] { state.registerOperation(OperationChannel::merge, OperationScope::person(id(3))); },
         {{u"mergingMeetingIDsChanged"_s, 1}}},
        {"import", [&] { state.registerOperation(OperationChannel::recordingImport, OperationScope::source(u"звонок.m4a"_s)); },
         {{u"importingSourceNameChanged"_s, 1}}},
        {"releasing a free channel", [&] { state.releaseOperation(OperationChannel::calendarLink); }, {}},
        {"releasing improve", [&] { state.releaseOperation(OperationChannel::improve); }, {{u"improvingMeetingIDChanged"_s, 1}}},
    };
    for (const Step &step : steps) {
        changes.clear();
        step.act();
        EXPECT_EQ(changes.counts(), step.signals) << step.name;
    }
    EXPECT_EQ(state.runningScenarioSpeakerID(), id(2));
    EXPECT_FALSE(state.runningScenarioMeetingID());
    EXPECT_TRUE(state.isScenarioRunning());
    EXPECT_TRUE(state.mergingMeetingIDs().isEmpty());
    EXPECT_EQ(state.importingSourceName(), u"звонок.m4a"_s);
    EXPECT_FALSE(state.improvingMeetingID());

    // Progress of a record: the channel's line while its operation works on that record.
    EXPECT_TRUE(state.isRunningScenario(id(2)));
    EXPECT_FALSE(state.isRunningScenario(id(1)));
    ASSERT_TRUE(state.scenarioProgress(id(2)));
    EXPECT_FALSE(*state.scenarioProgress(id(2)));
    state.publishProgress(ProgressChannel::scenario, u"Сценарий"_s, 0.5);
    EXPECT_EQ(state.scenarioProgress(id(2)).value(), (ProcessingProgress{u"Сценарий"_s, 0.5}));
    EXPECT_FALSE(state.scenarioProgress(id(1)));
    EXPECT_FALSE(state.improveProgress(id(1)));
}

TEST(AppState, CancellingTheExport)
{
    AppStateStore store;
    double clock = 1000;
    StateUnderTest state(store, true, &clock);
    state.cancelAudioExport();
    EXPECT_FALSE(state.progress().line(ProgressChannel::audioExport));

    const CancellationToken token = state.registerOperation(OperationChannel::audioExport, OperationScope::meeting(id(1)));
    state.cancelAudioExport();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(state.progress().line(ProgressChannel::audioExport), (ProcessingProgress{u"Останавливаю…"_s, std::nullopt}));
    // A new export gets a fresh token.
    state.releaseOperation(OperationChannel::audioExport);
    EXPECT_FALSE(state.registerOperation(OperationChannel::audioExport, OperationScope::meeting(id(2))).isCancelled());
}

TEST(AppState, PipelineMirrorsAndProcessingLines)
{
    AppStateStore store;
    double clock = 1000;
    HeldTranscriptions runs;
    StateUnderTest state(store, true, &clock, &runs);
    MeetingPipeline &pipeline = state.meetingPipeline();
    ChangeCounter changes(state);

    const MeetingPipeline::Job second = jobFor(store, id(2));
    pipeline.enqueue(jobFor(store, id(1)));
    pipeline.enqueue(second);
    pipeline.enqueue(jobFor(store, id(3)));
    EXPECT_EQ(state.processingQueueCount(), 3);
    // Starting the loop changes no mirror; taking the first job does.
    changes.clear();
    state.kickPipeline();
    EXPECT_TRUE(changes.counts().empty());
    ASSERT_TRUE(waitUntil([&] { return state.processingMeetingID() == id(1); }));
    ASSERT_TRUE(pipeline.reprocess(second));
    EXPECT_EQ(state.processingQueueCount(), 2);
    EXPECT_EQ(state.pipelineBusyCount(), 3);   // queued and transcribing count once
    EXPECT_EQ(state.processingMeetingID(), id(1));
    EXPECT_EQ(state.reprocessingMeetingID(), id(2));
    EXPECT_EQ(changes.counts().at(u"processingQueueCountChanged"_s), 1);
    EXPECT_FALSE(changes.counts().contains(u"pipelineBusyCountChanged"_s));

    const ProcessingProgress preparing{u"Подготовка…"_s, std::nullopt};
    EXPECT_EQ(state.processingProgress(id(2)), preparing);   // reprocess wins over the queue
    EXPECT_EQ(state.processingProgress(id(1)), preparing);
    EXPECT_EQ(state.processingProgress(id(3)), (ProcessingProgress{u"В очереди на обработку…"_s, std::nullopt}));
    EXPECT_FALSE(state.processingProgress(id(4)));
    state.publishProgress(ProgressChannel::reprocess, u"Распознавание"_s, 0.25);
    state.publishProgress(ProgressChannel::recording, u"Диаризация"_s, std::nullopt);
    EXPECT_EQ(state.processingProgress(id(2)), (ProcessingProgress{u"Распознавание"_s, 0.25}));
    EXPECT_EQ(state.processingProgress(id(1)), (ProcessingProgress{u"Диаризация"_s, std::nullopt}));

    EXPECT_EQ(state.busyDescriptions(), (QStringList{u"расшифровка встреч (3)"_s, u"повторное распознавание речи"_s}));

    // Removing meetings drops their jobs and cancels the post-call transcription.
    ASSERT_TRUE(waitUntil([&] { return runs.tokens.size() == 2; }));
    const CancellationToken transcription = runs.tokens.front();
    const MeetingPipeline::Removal removal = pipeline.removeMeetings({id(1), id(3)});
    EXPECT_EQ(removal.droppedJobs, 1);
    EXPECT_EQ(removal.cancelledMeetingID, id(1));
    EXPECT_TRUE(transcription.isCancelled());
    EXPECT_FALSE(runs.tokens.back().isCancelled());
    EXPECT_EQ(queuedMeetingIDs(pipeline.state().queue), (QList<QUuid>{id(2)}));
    EXPECT_EQ(state.processingQueueCount(), 1);

    runs.release();
    ASSERT_TRUE(waitUntil([&] { return !pipeline.state().isDraining && pipeline.state().busyMeetingIDs().isEmpty(); }));
    EXPECT_EQ(state.pipelineBusyCount(), 0);
    EXPECT_FALSE(state.processingMeetingID());
    EXPECT_FALSE(state.reprocessingMeetingID());
    EXPECT_FALSE(state.progress().line(ProgressChannel::recording));
    EXPECT_FALSE(state.progress().line(ProgressChannel::reprocess));
}

TEST(AppState, ProgressAndBusyTexts)
{
    AppStateStore store;
    double clock = 1000;
    StateUnderTest state(store, true, &clock);
    const QString line = u"Расшифровка…"_s;
    state.publishProgress(ProgressChannel::recording, line, 0.2);
    clock += 0.05;
    state.publishProgress(ProgressChannel::recording, line, 0.3);
    EXPECT_EQ(state.progress().line(ProgressChannel::recording)->fraction, 0.2);
    clock += 0.06;
    state.publishProgress(ProgressChannel::recording, line, 0.4);
    EXPECT_EQ(state.progress().line(ProgressChannel::recording)->fraction, 0.4);
    state.publishProgress(ProgressChannel::recording, std::nullopt);
    EXPECT_FALSE(state.progress().line(ProgressChannel::recording));
    state.publishProgress(ProgressChannel::recording, line, 0.45);
    EXPECT_EQ(state.progress().line(ProgressChannel::recording)->fraction, 0.45);

    struct Case {
        RecordingStatus status;
        int pending;
        QStringList expected;
    };
    const Case cases[] = {
        {RecordingStatus::idle, 0, {u"разделение встречи"_s}},
        {RecordingStatus::recording, 1, {u"идёт запись"_s, u"разделение встречи"_s, u"сборка итогов встречи"_s}},
        {RecordingStatus::stopping, 3, {u"сохранение записи"_s, u"разделение встречи"_s, u"сборка итогов встреч (3)"_s}},
    };
    state.registerOperation(OperationChannel::split, OperationScope::meeting(id(9)));
    for (const Case &test : cases) {
        state.setStatus(test.status);
        state.pendingImprove().ids.clear();
        for (int i = 0; i < test.pending; ++i)
            state.pendingImprove().append(id(20 + i));
        EXPECT_EQ(state.busyDescriptions(), test.expected);
    }
}

TEST(AppState, ImprovePending)
{
    AppSettings::StoreOverride settings;
    AppStateStore store;
    double clock = 1000;
    StateUnderTest state(store, true, &clock);
    state.pendingImprove().append(id(1));
    state.setImproveClaim({{id(2)}, false});

    struct Case {
        bool summarize;
        bool writesSummary;
        bool queued;
        bool claimed;
    };
    const Case cases[] = {{false, false, false, false}, {true, false, true, false}, {false, true, false, true}, {true, true, true, true}};
    for (const Case &test : cases) {
        settings.store().setBool(AppSettings::llmSummarizeKey, test.summarize);
        state.setImproveClaim({{id(2)}, test.writesSummary});
        EXPECT_EQ(state.isImprovePending(id(1)), test.queued) << test.summarize << test.writesSummary;
        EXPECT_EQ(state.isImprovePending(id(2)), test.claimed) << test.summarize << test.writesSummary;
        EXPECT_FALSE(state.isImprovePending(id(3)));
    }
}

TEST(AppState, HeadlessStateInstallsNothing)
{
    AppStateStore store;
    Meeting marked = savedInterruptedMeeting(store);
    double clock = 1000;
    StateUnderTest state(store, true, &clock);
    state.wireLaunch();

    EXPECT_TRUE(state.findChildren<QTimer *>().isEmpty());
    EXPECT_FALSE(state.holdsSleepInhibitor());
    EXPECT_TRUE(marked.recordingInterrupted());   // no launch recovery

    state.searchIndex().store({{id(1), {}}}, {}, state.searchIndex().generation());
    int saves = 0;
    QObject::connect(&store.container(), &ModelContainer::didSave, &state, [&saves] { ++saves; });
    store.meeting(u"Новая"_s);
    store.context().save();
    // Both saves' notices have arrived and changed nothing.
    ASSERT_TRUE(waitUntil([&saves] { return saves == 2; }));
    EXPECT_EQ(state.searchIndex().cache().size(), 1);
    EXPECT_EQ(state.searchIndex().generation(), 0);
}

TEST(AppState, GraphicalWiring)
{
    AppStateStore store;
    Meeting marked = savedInterruptedMeeting(store);
    double clock = 1000;
    StateUnderTest state(store, false, &clock);
    state.wireLaunch();

    // The launch recovery ran its clean-up.
    EXPECT_FALSE(marked.recordingInterrupted());
    QList<int> intervals;
    for (const QTimer *timer : state.findChildren<QTimer *>()) {
        EXPECT_TRUE(timer->isActive());
        intervals.append(timer->interval());
    }
    std::sort(intervals.begin(), intervals.end());
    EXPECT_EQ(intervals, (QList<int>{30'000, 300'000}));
    EXPECT_FALSE(state.holdsSleepInhibitor());

    // A save of projects keeps the index, one of a meeting empties it. The notices of the saves
    // made so far (the recovery's among them) arrive first.
    int saves = 0;
    QObject::connect(&store.container(), &ModelContainer::didSave, &state, [&saves] { ++saves; });
    ASSERT_TRUE(waitUntil([&saves] { return saves >= 2; }));
    TranscriptSearchIndex &index = state.searchIndex();
    const qint64 start = index.generation();
    index.store({{id(1), {}}}, {{id(1), Date(0)}}, start);
    store.project(u"Проект"_s);
    store.context().save();
    ASSERT_TRUE(waitUntil([&saves] { return saves >= 3; }));
    EXPECT_EQ(index.cache().size(), 1);
    EXPECT_EQ(index.generation(), start);

    marked.setTitle(u"Переименована"_s);
    store.context().save();
    ASSERT_TRUE(waitUntil([&index, start] { return index.generation() == start + 1; }));
    EXPECT_TRUE(index.cache().isEmpty());
    EXPECT_TRUE(index.cachedDates().isEmpty());

    // An unreadable notice empties it too.
    state.invalidateSearchIndexOnSave(SaveNotice{});
    EXPECT_EQ(index.generation(), start + 2);

    // The 300 s tick: left alone at 900 s idle, emptied after 900.1 s.
    index.store({{id(1), {}}}, {}, index.generation());
    clock += 900;
    state.searchIndexIdleTick();
    EXPECT_EQ(index.cache().size(), 1);
    clock += 0.1;
    state.searchIndexIdleTick();
    EXPECT_TRUE(index.cache().isEmpty());
    EXPECT_EQ(index.generation(), start + 3);
    // An empty index stays at its generation.
    clock += 10'000;
    state.searchIndexIdleTick();
    EXPECT_EQ(index.generation(), start + 3);
}

TEST(AppState, SearchIndexWarmUpAndSaves)
{
    AppStateStore store;
    double clock = 1000;
    StateUnderTest state(store, false, &clock);
    state.wireLaunch();
    int saves = 0;
    QObject::connect(&store.container(), &ModelContainer::didSave, &state, [&saves] { ++saves; });
    Meeting meeting = MeetingBuilder(store, u"Планёрка"_s).line(0, 1, u"бюджет"_s).build();
    store.context().save();
    // The notices of the launch and of this save have arrived.
    ASSERT_TRUE(waitUntil([&saves] { return saves >= 1; }));
    QCoreApplication::processEvents();
    const int before = saves;
    TranscriptSearchIndex &index = state.searchIndex();

    // A save of a project during the build leaves the build and the index alone.
    state.searchIndexWarmUp().setBuildStartedObserver([&store] {
        store.project(u"Проект"_s);
        store.context().save();
    });
    runSync(state.warmSearchIndex({meeting}));
    ASSERT_TRUE(waitUntil([&saves, before] { return saves >= before + 1; }));
    EXPECT_EQ(index.cache().size(), 1);

    // A save of a line during the build: whatever the build read, nothing of it stays cached.
    index.invalidate();
    state.searchIndexWarmUp().setBuildStartedObserver([&store, &meeting] {
        Utterance line(QUuid::createUuid(), 5, 6, u"новая строка"_s);
        line.setMeeting(meeting);
        store.context().save();
    });
    runSync(state.warmSearchIndex({meeting}));
    ASSERT_TRUE(waitUntil([&saves, before] { return saves >= before + 2; }));
    EXPECT_TRUE(index.cache().isEmpty());
    EXPECT_LE(state.searchIndexWarmUp().buildsStarted(), 1 + SearchIndexWarmUp::maxBuilds);

    // The next search builds from the saved state.
    state.searchIndexWarmUp().setBuildStartedObserver({});
    runSync(state.warmSearchIndex({meeting}));
    EXPECT_EQ(index.cachedDocuments({meeting.id()}).size(), 3);
}

TEST(AppState, ImprovementDrainRunsOneMeetingAtATime)
{
    AppStateStore store;
    double clock = 1000;
    HeldTranscriptions runs;
    StateUnderTest state(store, true, &clock, &runs);
    for (int n : {1, 2, 3})
        store.meeting(u"Встреча %1"_s.arg(n));
    Meeting first(id(1), u"Первая"_s, Date(0));
    Meeting third(id(3), u"Третья"_s, Date(0));
    store.context().insert(first);
    store.context().insert(third);
    store.context().save();

    // The language-model pass is not built yet: a runner that records what it was given and
    // finishes one event-loop turn later, so the drain really waits for it.
    QList<QUuid> ran;
    int running = 0;
    int mostAtOnce = 0;
    state.setAutoImproveRunner([&](Meeting meeting) -> QCoro::Task<> {
        ++running;
        mostAtOnce = std::max(mostAtOnce, running);
        ran.append(meeting.id());
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
        --running;
    });

    // id(2) has no meeting (deleted): dropped silently.
    for (int n : {1, 2, 3})
        state.pendingImprove().append(id(n));
    runSync(state.drainPendingImprove());
    EXPECT_EQ(ran, (QList<QUuid>{id(1), id(3)}));
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_TRUE(state.pendingImprove().isEmpty());

    // The only queued meeting is being re-transcribed: the drain ends and keeps it.
    ASSERT_TRUE(state.meetingPipeline().reprocess({first, std::nullopt, std::nullopt}));
    state.pendingImprove().append(id(1));
    runSync(state.drainPendingImprove());
    EXPECT_EQ(ran.size(), 2);
    EXPECT_EQ(state.pendingImprove().ids, (QList<QUuid>{id(1)}));

    // While an improvement runs, nothing starts: neither the re-transcription's own passes nor a
    // drain asked for afterwards.
    state.registerOperation(OperationChannel::improve, OperationScope::meeting(id(3)));
    runs.release();
    ASSERT_TRUE(waitUntil([&] { return state.meetingPipeline().state().busyMeetingIDs().isEmpty(); }));
    runSync(state.drainPendingImprove());
    EXPECT_EQ(ran.size(), 2);
}

TEST(AppState, DeferredNoticeShowsOnlyTheLatestOnce)
{
    AppStateStore store;
    double clock = 1000;
    StateUnderTest state(store, true, &clock);
    state.showDeferredNotice();
    EXPECT_TRUE(state.alerts.isEmpty());

    state.deferNotice(u"Первое"_s, u"текст 1"_s);
    state.deferNotice(u"Второе"_s, u"текст 2"_s);
    state.showDeferredNotice();
    state.showDeferredNotice();
    EXPECT_EQ(state.alerts, (QList<std::pair<QString, QString>>{{u"Второе"_s, u"текст 2"_s}}));
    EXPECT_FALSE(state.deferredNotice());

    state.presentError(SimpleError(u"Файл не найден."_s), u"Не удалось открыть запись"_s);
    EXPECT_EQ(state.alerts.last(), (std::pair{u"Не удалось открыть запись"_s, u"Файл не найден."_s}));
}

#include "AppStateTest.moc"

TEST(AppState, DeletingMeetingsPurgesTheirTalkHintLines)
{
    AppStateStore store;
    QTemporaryDir dataFolder;
    AppSettings::StorageLocation::setCustomDataDirectory(dataFolder.path());
    Meeting gone = store.meeting(u"Удаляется"_s);
    Meeting kept = store.meeting(u"Остаётся"_s);
    store.context().save();
    const QString journal = TalkHintJournal::defaultURL();
    for (const Meeting &meeting : {gone, kept, gone})
        TalkHintJournal::logClick(meeting.id(), u"ack"_s, std::nullopt, std::nullopt);
    const QByteArray keptLine = AppStateStore::readFile(journal).split('\n').value(1) + '\n';
    double clock = 1000;
    StateUnderTest state(store, true, &clock);

    ASSERT_TRUE(state.deleteMeetings({gone}, store.context(), false));
    EXPECT_TRUE(waitUntil([&] { return AppStateStore::readFile(journal) == keptLine; }));
    AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
}
