// The tray item over the real state and the real tray host: its menu in each state, its dot,
// its tooltip and its actions.

#include "ShellFixture.h"

#include "models/ASRModelTarget.h"
#include "models/ModelDownloadPhase.h"
#include "models/ModelPrefetch.h"
#include "records/Records.h"
#include "shell/ReduceMotion.h"
#include "shell/ShellSlots.h"
#include "shell/StatusItemController.h"
#include "speech/ModelFetchGate.h"

#include <QSystemTrayIcon>
#include <QTcpServer>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

QStringList visibleTitles(QMenu &menu)
{
    QStringList titles;
    for (QAction *action : menu.actions())
        if (action->isVisible())
            titles.append(action->isSeparator() && action->text().isEmpty() ? u"—"_s : action->text());
    return titles;
}

class StatusItem : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ReduceMotion::shared().setOverride(false);
    }
    void TearDown() override
    {
        m_item.reset();
        ReduceMotion::shared().setOverride(std::nullopt);
        ShellSlots::shared() = ShellSlots();
        ShellTest::TearDown();
    }

    StatusItemController &item(AppState &state)
    {
        StatusItemController::Environment environment;
        environment.screens = [this] { return screens; };
        environment.modelPrefetch = prefetch;
        environment.screenshotDelay = [this]() -> QCoro::Task<> { co_await qCoro(&screenshotGate, &Gate::opened); };
        StatusItemController::Callbacks callbacks;
        callbacks.onOpenMainWindow = [this] { ++mainWindowOpens; };
        callbacks.onQuit = [this] { ++quits; };
        m_item = std::make_unique<StatusItemController>(state, callbacks, environment);
        // The first delivery brings the current state.
        waitUntil([this, &state] { return m_item->statusText() != u"Sayloom"_s || state.status() == RecordingStatus::idle; });
        QCoreApplication::processEvents();
        return *m_item;
    }
    // Waits until the item shows this tooltip.
    bool shows(const QString &tooltip)
    {
        return waitUntil([this, tooltip] { return m_item->trayIcon().toolTip() == tooltip; });
    }

    QList<ScreenGrab::DisplayInfo> screens{{7, u"Встроенный"_s}};
    ModelPrefetch *prefetch = nullptr;
    Gate screenshotGate;
    int mainWindowOpens = 0;
    int quits = 0;
    std::unique_ptr<StatusItemController> m_item;
};

TEST_F(StatusItem, IdleMenuHasTheFixedEntriesInOrder)
{
    AppState &state = makeState();
    StatusItemController &controller = item(state);
    EXPECT_EQ(visibleTitles(controller.menu()),
              (QStringList{u"Открыть дашборд"_s, u"Начать запись"_s, u"Импортировать запись…"_s, u"Ассистент…"_s,
                           u"Настройки…"_s, u"Проверить обновления…"_s, u"—"_s, u"Выйти"_s}));
    EXPECT_EQ(controller.trayIcon().toolTip(), u"Sayloom"_s);
    EXPECT_FALSE(controller.badge().isVisible());
    // Entries whose windows do not exist yet show disabled.
    EXPECT_FALSE(controller.importMenuItem()->isEnabled());
}

TEST_F(StatusItem, TheTrayHostEmbedsTheItem)
{
    ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "no tray host";
    AppState &state = makeState();
    StatusItemController &controller = item(state);
    EXPECT_TRUE(controller.trayIcon().isVisible());
    EXPECT_TRUE(waitUntil([&controller] { return !controller.trayIcon().geometry().isEmpty(); }))
        << "the tray host never embedded the icon";
}

TEST_F(StatusItem, RecordingShowsTheSectionWithOneScreenshotEntryPerScreen)
{
    AppState &state = recordingState();
    StatusItemController &controller = item(state);
    ASSERT_TRUE(shows(u"Идёт запись…"_s));
    EXPECT_EQ(visibleTitles(controller.menu()),
              (QStringList{u"Открыть дашборд"_s, u"Остановить запись"_s, u"Импортировать запись…"_s, u"—"_s, u"Во время записи"_s,
                           u"Важно"_s, u"Вопрос"_s, u"Задача"_s, u"Решение"_s, u"Заметка"_s, u"Снимок экрана"_s,
                           u"Живая расшифровка в окне"_s, u"—"_s, u"Ассистент…"_s, u"Настройки…"_s,
                           u"Проверить обновления…"_s, u"—"_s, u"Выйти"_s}));

    // A second screen changes nothing until the menu opens; then both entries stand, in order,
    // right above the live window entry.
    screens.append({9, u"DELL U2720Q"_s});
    EXPECT_EQ(controller.captureItems().size(), 1);
    controller.menuNeedsUpdate();
    ASSERT_EQ(controller.captureItems().size(), 2);
    EXPECT_EQ(controller.captureItems().at(0)->text(), u"Снимок 1 · Встроенный"_s);
    EXPECT_EQ(controller.captureItems().at(1)->text(), u"Снимок 2 · DELL U2720Q"_s);
    const QList<QAction *> actions = controller.menu().actions();
    EXPECT_EQ(actions.indexOf(controller.captureItems().at(1)) + 1, actions.indexOf(controller.liveWindowItem()));
    const QList<QAction *> built = controller.captureItems();
    controller.menuNeedsUpdate();
    EXPECT_EQ(controller.captureItems(), built) << "an unchanged screen list rebuilt the entries";
    screens.clear();
    controller.menuNeedsUpdate();
    EXPECT_TRUE(controller.captureItems().isEmpty());

    // The dot: red and pulsing; steady with reduce motion; orange and steady when a capture breaks.
    EXPECT_TRUE(controller.badge().isVisible());
    EXPECT_TRUE(controller.badge().isPulsing());
    EXPECT_FALSE(controller.badge().warning());
    ReduceMotion::shared().setOverride(true);
    EXPECT_FALSE(controller.badge().isPulsing());
    EXPECT_TRUE(controller.badge().isVisible());
    ReduceMotion::shared().setOverride(false);
    EXPECT_TRUE(controller.badge().isPulsing());
    state.micCaptureDidFail();
    ASSERT_TRUE(shows(u"Идёт запись · микрофон прервался — проверьте аудио-устройство"_s));
    EXPECT_TRUE(controller.badge().warning());
    EXPECT_FALSE(controller.badge().isPulsing());
    ReduceMotion::shared().setOverride(true);
    EXPECT_TRUE(controller.badge().warning()) << "reduce motion took the warning colour";
    ReduceMotion::shared().setOverride(false);
    EXPECT_FALSE(controller.badge().isPulsing()) << "the pulse came back during an interruption";
    state.micCaptureDidRecover();
    ASSERT_TRUE(shows(u"Идёт запись…"_s));
    EXPECT_FALSE(controller.badge().warning());
    EXPECT_TRUE(controller.badge().isPulsing());
}

TEST_F(StatusItem, StoppingDisablesTheToggleAndHidesTheSection)
{
    AppState &state = recordingState();
    recorder->holdStop = true;
    StatusItemController &controller = item(state);
    ASSERT_TRUE(shows(u"Идёт запись…"_s));
    controller.toggleMenuItem()->trigger();
    ASSERT_TRUE(shows(u"Останавливаю запись…"_s));
    EXPECT_EQ(controller.toggleMenuItem()->text(), u"Останавливаю…"_s);
    EXPECT_FALSE(controller.toggleMenuItem()->isEnabled());
    EXPECT_FALSE(controller.liveWindowItem()->isVisible());
    EXPECT_FALSE(controller.badge().isVisible());
    // An action that still arrives re-reads the status and does nothing.
    controller.toggleRecording();
    EXPECT_EQ(recorder->stops, 1);
    ASSERT_TRUE(waitUntil([this] { return recorder->stopWaiting; }));
    recorder->stopGate.open();
    ASSERT_TRUE(shows(u"Sayloom"_s));
    EXPECT_EQ(controller.toggleMenuItem()->text(), u"Начать запись"_s);
}

TEST_F(StatusItem, ImportingOffersOnlyItsStop)
{
    AppState &state = makeState();
    ShellSlots::shared().chooseRecordingToImport = [] {};
    StatusItemController &controller = item(state);
    controller.refresh();
    EXPECT_TRUE(controller.importMenuItem()->isEnabled());
    state.registerOperation(OperationChannel::recordingImport, OperationScope::source(u"созвон.m4a"_s));
    ASSERT_TRUE(waitUntil([&controller] { return controller.importingMenuItem()->isVisible(); }));
    EXPECT_EQ(controller.importMenuItem()->text(), u"Идёт импорт записи…"_s);
    EXPECT_FALSE(controller.importMenuItem()->isEnabled());
    controller.importingMenuItem()->trigger();
    EXPECT_EQ(state.progress().line(ProgressChannel::meetingImport)->message, u"Останавливаю…"_s);
    state.releaseOperation(OperationChannel::recordingImport);
    ASSERT_TRUE(waitUntil([&controller] { return !controller.importingMenuItem()->isVisible(); }));
    EXPECT_EQ(controller.importMenuItem()->text(), u"Импортировать запись…"_s);
}

TEST_F(StatusItem, ProcessingShowsItsRowInEveryStatus)
{
    AppState &state = makeState();
    StatusItemController &controller = item(state);
    MeetingPipeline::State pipeline;
    pipeline.transcribing.insert(PipelineLane::postCall, fixedUuid(5));
    state.publishPipelineState(pipeline);
    ASSERT_TRUE(waitUntil([&controller] { return controller.processingMenuItem()->isVisible(); }))
        << controller.statusText().toStdString();
    EXPECT_EQ(controller.trayIcon().toolTip(), u"Идёт обработка записи…"_s);
    EXPECT_FALSE(controller.processingMenuItem()->isEnabled());
}

TEST_F(StatusItem, ADownloadShowsItsRowInWholePercent)
{
    // The test holds the process-wide model gate, so the download stays queued behind it (and
    // running as far as the row is concerned) however fast a real transfer would fail here. The
    // mirror on the loopback address takes the request and never answers, for the cancelled job
    // that runs once the gate is free.
    QTcpServer silentMirror;
    ASSERT_TRUE(silentMirror.listen(QHostAddress::LocalHost));
    EnvironmentVariable mirror("SAYLOOM_MODEL_MIRROR", u"http://127.0.0.1:%1/models"_s.arg(silentMirror.serverPort()));
    ModelFetchGate &gate = ModelFetchGate::shared();
    gate.acquire().waitForFinished();
    ModelPrefetch downloads;
    prefetch = &downloads;
    AppState &state = makeState();
    StatusItemController &controller = item(state);
    EXPECT_FALSE(controller.modelDownloadMenuItem()->isVisible());
    const ASRModelTarget target = ASRModelTarget::parakeet(ParakeetModel::v3);
    downloads.start(target);
    const QString name = target.displayName();
    ASSERT_TRUE(waitUntil([&] { return controller.modelDownloadMenuItem()->isVisible(); }))
        << downloads.error().value_or(QString()).toStdString();
    EXPECT_EQ(controller.modelDownloadMenuItem()->text(), u"Скачивание модели "_s + name + u"… 0%"_s);
    EXPECT_FALSE(controller.modelDownloadMenuItem()->isEnabled());
    ModelProgressReport report;
    report.fraction = 0.999;
    report.received = 999;
    report.phase = ModelDownloadPhase::downloading(999, 1000);
    downloads.applyProgress(downloads.generation(), report, Date::now());
    ASSERT_TRUE(waitUntil([&] { return controller.modelDownloadMenuItem()->text().endsWith(u"… 99%"_s); }))
        << controller.modelDownloadMenuItem()->text().toStdString();
    downloads.cancelDownload();
    ASSERT_TRUE(waitUntil([&] { return !controller.modelDownloadMenuItem()->isVisible(); }));
    // The cancelled job takes its turn and gives the gate back before the test ends.
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !gate.isBusy(); }));
    m_item.reset();
}

TEST_F(StatusItem, MarksAndScreenshotsRecheckTheRecording)
{
    AppState &state = recordingState();
    StatusItemController &controller = item(state);
    const QUuid meetingID = *state.recordingMeetingID();
    controller.markItems().at(1)->trigger();   // "Вопрос"
    QList<Bookmark> marks = store.context().fetch(FetchDescriptor<Bookmark>());
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks.first().kind(), BookmarkKind::question);
    EXPECT_EQ(marks.first().note(), QString());
    // Entries with a missing or foreign represented object do nothing and make no sound.
    controller.addMark(QVariant());
    controller.addMark(u"нет такого"_s);
    controller.captureScreen(u"7"_s);
    EXPECT_EQ(refusals(), 0);

    // A screenshot chosen during the recording and a recording that ended during the wait.
    controller.captureScreen(QVariant::fromValue(quint32(7)));
    state.stopRecording();
    ASSERT_TRUE(waitUntil([&state] { return state.status() == RecordingStatus::idle; }));
    screenshotGate.open();
    ASSERT_TRUE(waitUntil([this] { return refusals() == 1; }));
    EXPECT_FALSE(played.contains(ShellSounds::Sound::shutter));

    // After the recording: marks, screenshots and the live window are refused with the cue.
    controller.addMark(u"important"_s);
    controller.captureScreen(QVariant::fromValue(quint32(7)));
    controller.showLiveWindow();
    EXPECT_EQ(refusals(), 4);
    EXPECT_EQ(store.context().fetch(FetchDescriptor<Bookmark>()).size(), 1);
    Q_UNUSED(meetingID);
}

TEST_F(StatusItem, TheLiveDraftEntryNeverShowsWhileRecording)
{
    AppState &state = recordingState();
    ShellSlots::shared().openableLiveDraft = [] { return std::optional<QUuid>(fixedUuid(3)); };
    StatusItemController &controller = item(state);
    controller.menuNeedsUpdate();
    EXPECT_FALSE(controller.liveDraftItem()->isVisible());
    state.stopRecording();
    ASSERT_TRUE(waitUntil([&state] { return state.status() == RecordingStatus::idle; }));
    controller.menuNeedsUpdate();
    EXPECT_TRUE(controller.liveDraftItem()->isVisible());
    ShellSlots::shared().openableLiveDraft = [] { return std::optional<QUuid>(); };
    controller.menuNeedsUpdate();
    EXPECT_FALSE(controller.liveDraftItem()->isVisible());
}

TEST_F(StatusItem, MenuScreenshotsKeepEveryTitleWhole)
{
    AppState &state = recordingState();
    screens.append({9, u"DELL U2720Q"_s});
    StatusItemController &controller = item(state);
    controller.menuNeedsUpdate();
    QMenu &menu = controller.menu();
    menu.popup(QPoint(200, 200));
    ASSERT_TRUE(waitUntil([&menu] { return menu.isVisible(); }));
    EXPECT_TRUE(keepScreenshot(menu, u"tray-menu-recording"_s));
    EXPECT_EQ(clippedEntries(menu), QStringList());
    menu.hide();
}

} // namespace
