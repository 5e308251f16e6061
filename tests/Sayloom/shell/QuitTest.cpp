// The quit confirmation and the finish of a recording on quit, with the state's recorder double,
// with the real recorder on the sound server, and with the real program stopped by SIGTERM.

#include "ShellFixture.h"

#include "CaptureTestSupport.h"
#include "ProgramProcess.h"

#include "capture/AudioRecorder.h"
#include "foundation/UuidText.h"
#include "records/ArchiveSchema.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "settings/PersistentSettingsStore.h"
#include "shell/AppDelegate.h"
#include "shell/RecordingPanelController.h"
#include "shell/ShellSlots.h"
#include "shell/StatusItemController.h"
#include "store/ModelContainer.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <signal.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class Quit : public ShellTest {
protected:
    void TearDown() override
    {
        m_delegate.reset();
        ShellTest::TearDown();
    }

    AppDelegate &delegate(AppState &state)
    {
        AppDelegate::Options options;
        options.confirmQuit = [this](const QString &message, const QString &text) {
            asked.append({message, text});
            return answerQuit;
        };
        options.terminate = [this] { ++terminations; };
        options.quitDeadline = [this]() -> QCoro::Task<> { co_await qCoro(&deadline, &Gate::opened); };
        options.delay = [this](double seconds) { return clock.sleep(seconds); };
        options.handleTerminationSignals = false;
        options.updater.schedule = false;
        m_delegate = std::make_unique<AppDelegate>(state, options);
        return *m_delegate;
    }

    bool answerQuit = true;
    QList<std::pair<QString, QString>> asked;
    int terminations = 0;
    Gate deadline;
    std::unique_ptr<AppDelegate> m_delegate;
};

TEST_F(Quit, NothingRunningQuitsAtOnceWithoutAsking)
{
    AppState &state = makeState();
    AppDelegate &shell = delegate(state);
    shell.requestQuit();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(Quit, OnlyProcessingQueuedAsksWithTheIdleTextAndQuitsAtOnce)
{
    AppState &state = makeState();
    Meeting queued(fixedUuid(5), u"В очереди"_s, Date(0));
    store.context().insert(queued);
    state.meetingPipeline().enqueue({queued, std::nullopt, std::nullopt});
    AppDelegate &shell = delegate(state);
    EXPECT_EQ(shell.shouldTerminate(), AppDelegate::TerminateReply::now);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].first, u"Сейчас идёт обработка — всё равно выйти?"_s);
    EXPECT_TRUE(asked[0].second.startsWith(u"Выполняется:\n• расшифровка встречи\n\nЕсли выйти сейчас, эти операции прервутся."_s))
        << asked[0].second.toStdString();
}

TEST_F(Quit, StayingLeavesTheRecordingUntouched)
{
    AppState &state = recordingState();
    AppDelegate &shell = delegate(state);
    answerQuit = false;
    shell.requestQuit();
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(state.status(), RecordingStatus::recording);
    EXPECT_FALSE(state.isTerminating());
    EXPECT_EQ(recorder->stops, 0);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].second.startsWith(u"Выполняется:\n• идёт запись"_s));
}

TEST_F(Quit, QuittingDuringARecordingFinishesItFirst)
{
    AppState &state = recordingState();
    const QUuid meetingID = *state.recordingMeetingID();
    clock.advance(120);
    AppDelegate &shell = delegate(state);
    clearLines();
    shell.requestQuit();
    ASSERT_TRUE(waitUntil([this] { return terminations == 1; }));
    EXPECT_EQ(recorder->stops, 1);
    const QStringList quitLines = linesStartingWith(u"ВЫХОД"_s);
    EXPECT_EQ(quitLines, (QStringList{u"ВЫХОД во время записи: финализирую дорожки встреча="_s + uuidText(meetingID)
                                          + u" статус=recording"_s,
                                      u"ВЫХОД: дорожки закрыты, статус=idle"_s, u"ВЫХОД: завершаюсь (готово)"_s}));
    // The meeting waits for the next launch; a start is refused from now on.
    EXPECT_EQ(meeting(meetingID)->processingState(), u"processing"_s);
    EXPECT_TRUE(state.isTerminating());
    state.startRecording(true);
    EXPECT_EQ(state.status(), RecordingStatus::idle);
    // The deadline that comes later answers nothing more.
    deadline.open();
    EXPECT_EQ(terminations, 1);
}

TEST_F(Quit, AStopThatHangsEndsAfterTheDeadline)
{
    AppState &state = recordingState();
    recorder->holdStop = true;
    AppDelegate &shell = delegate(state);
    QString reason;
    QObject::connect(&shell, &AppDelegate::quitReplied, [&reason](const QString &text) { reason = text; });
    shell.requestQuit();
    ASSERT_TRUE(waitUntil([this] { return recorder->stopWaiting; }));
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(shell.isTerminationPending());
    deadline.open();
    ASSERT_TRUE(waitUntil([this] { return terminations == 1; }));
    EXPECT_EQ(reason, u"таймаут"_s);
    EXPECT_TRUE(lines().contains(u"ВЫХОД: завершаюсь (таймаут)"_s));
    recorder->stopGate.open();
    ASSERT_TRUE(waitUntil([&state] { return state.status() == RecordingStatus::idle; }));
    EXPECT_EQ(terminations, 1);
}

TEST_F(Quit, QuittingWhileStoppingWaitsForTheRunningStop)
{
    AppState &state = recordingState();
    recorder->holdStop = true;
    state.stopRecording();
    AppDelegate &shell = delegate(state);
    shell.requestQuit();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].second.startsWith(u"Выполняется:\n• сохранение записи"_s));
    EXPECT_TRUE(asked[0].second.contains(u"запись остановится и сохранится"_s));
    EXPECT_EQ(terminations, 0);
    recorder->stopGate.open();
    ASSERT_TRUE(waitUntil([this] { return terminations == 1; }));
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_TRUE(lines().contains(u"ВЫХОД: завершаюсь (готово)"_s));
}

TEST_F(Quit, TheSystemsQuitSkipsTheAlert)
{
    AppState &state = recordingState();
    AppDelegate &shell = delegate(state);
    shell.quitWithoutConfirmation(u"SIGTERM"_s);
    ASSERT_TRUE(waitUntil([this] { return terminations == 1; }));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(lines().contains(u"ВЫХОД: завершаюсь (готово)"_s));
}

TEST_F(Quit, ThePanelShowsWhileRecordingWithItsSettingAndGoesAtTheStop)
{
    settings().setBool(AppSettings::onboardingAskedNameKey, true);
    AppState &state = makeState();
    AppDelegate &shell = delegate(state);
    shell.launch();
    state.startRecording(false);
    ASSERT_TRUE(waitUntil([&state] { return state.status() == RecordingStatus::recording; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(shell.recordingPanelController()->panel(), nullptr) << "the panel showed without its setting";
    state.stopRecording();
    ASSERT_TRUE(waitUntil([&state] { return state.status() == RecordingStatus::idle; }));

    settings().setBool(AppSettings::recordingPanelKey, true);
    recorder->holdStop = true;
    state.startRecording(false);
    ASSERT_TRUE(waitUntil([&shell] {
        return shell.recordingPanelController()->panel() && shell.recordingPanelController()->panel()->isVisible();
    }));
    state.stopRecording();
    ASSERT_EQ(state.status(), RecordingStatus::stopping);
    ASSERT_TRUE(waitUntil([&shell] { return !shell.recordingPanelController()->panel()->isVisible(); }))
        << "the panel stayed while the tracks were closing";
    recorder->stopGate.open();
    ASSERT_TRUE(waitUntil([&state] { return state.status() == RecordingStatus::idle; }));

    // Background downloads wait 5 s after the launch.
    EXPECT_FALSE(shell.modelPrefetchArmed());
    clock.advance(5);
    EXPECT_TRUE(shell.modelPrefetchArmed());
}

TEST_F(Quit, TheFirstRunOpensTheMainWindowAndLaterLaunchesStayInTheTray)
{
    int opened = 0;
    ShellSlots::shared().showMainWindow = [&opened] { ++opened; };
    {
        AppState &state = makeState();
        AppDelegate &shell = delegate(state);
        shell.launch();
        EXPECT_EQ(opened, 1);
        m_delegate.reset();
    }
    settings().setBool(AppSettings::onboardingAskedNameKey, true);
    AppState &state = makeState();
    AppDelegate &shell = delegate(state);
    shell.launch();
    EXPECT_EQ(opened, 1);
    // The tray's dashboard entry reaches the window.
    shell.statusItemController()->menu().actions().at(0)->trigger();
    EXPECT_EQ(opened, 2);
    ShellSlots::shared() = ShellSlots();
}

TEST_F(Quit, TheCallPromptFollowsThePendingPromptOnce)
{
    settings().setBool(AppSettings::confirmAutoStartKey, true);
    settings().setBool(AppSettings::onboardingAskedNameKey, true);
    QList<CallPrompt> shown;
    int hidden = 0;
    ShellSlots::shared().showCallPrompt = [&shown](const CallPrompt &prompt) { shown.append(prompt); };
    ShellSlots::shared().hideCallPrompt = [&hidden] { ++hidden; };
    AppState &state = makeState();
    AppDelegate &shell = delegate(state);
    shell.launch();
    report({u"zoom"_s});
    ASSERT_TRUE(waitUntil([&shown] { return shown.size() == 1; }));
    EXPECT_EQ(shown.first().owners, std::set<QString>{u"zoom"_s});
    // The same call reported again: still one panel.
    report({u"zoom"_s});
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 1);
    state.answerCallPrompt(false);
    ASSERT_TRUE(waitUntil([&hidden] { return hidden == 1; }));
    EXPECT_EQ(shown.size(), 1);
    ShellSlots::shared() = ShellSlots();
}

// "Выйти" during a real recording on the sound server closes both tracks before the reply.
TEST(QuitRecording, ARealRecordingIsFinalisedBeforeTheProcessEnds)
{
    ASSERT_TRUE(insideSoundServer());
    AppSettings::StoreOverride settingsStore;
    // A short recording is kept: this one lasts only a moment.
    settingsStore.store().setBool(AppSettings::deleteJunkMeetingsKey, false);
    AppStateStore store;
    AppSettings::StorageLocation::setCustomDataDirectory(store.folder());
    QStringList lines;
    RecordingLifecycleLog::setWriter([&lines](const QString &line) { lines.append(line); });
    {
        AppState::Options options;
        options.headless = true;
        options.container = store.sharedContainer();
        options.presentAlert = [](const QString &, const QString &) {};
        options.presentNotice = [](const QString &, const QString &) {};
        options.systemBus = [] { return QDBusConnection(u"no-system-bus"_s); };
        options.alarm.playSound = [] {};
        options.alarm.sessionBus = [] { return QDBusConnection(u"no-notification-bus"_s); };
        AppState state(std::make_shared<AudioRecorder>(), options);
        int terminations = 0;
        AppDelegate::Options shellOptions;
        shellOptions.confirmQuit = [](const QString &, const QString &) { return true; };
        shellOptions.terminate = [&terminations] { ++terminations; };
        shellOptions.handleTerminationSignals = false;
        shellOptions.updater.schedule = false;
        AppDelegate shell(state, shellOptions);
        state.startRecording(false);
        ASSERT_TRUE(waitUntil([&state] { return state.recordingStartedAt().has_value(); }));
        const QUuid meetingID = *state.recordingMeetingID();
        runFor(1.5);
        shell.requestQuit();
        ASSERT_TRUE(waitUntil([&terminations] { return terminations == 1; }));
        EXPECT_TRUE(lines.contains(u"ВЫХОД: завершаюсь (готово)"_s)) << lines.join(u'\n').toStdString();
        FetchDescriptor<Meeting> all;
        const QList<Meeting> meetings = store.context().fetch(all);
        ASSERT_EQ(meetings.size(), 1);
        EXPECT_EQ(meetings.first().id(), meetingID);
        EXPECT_EQ(meetings.first().processingState(), u"processing"_s);
        const QString folder = store.recordingsRoot() + u'/' + *meetings.first().audioFolder();
        EXPECT_GT(QFileInfo(folder + u"/mic.m4a"_s).size(), 0);
        EXPECT_GT(QFileInfo(folder + u"/system.m4a"_s).size(), 0);
    }
    RecordingLifecycleLog::setWriter({});
    AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
}

} // namespace
