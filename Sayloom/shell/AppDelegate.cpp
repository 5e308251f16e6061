#include "shell/AppDelegate.h"

#include "attachments/MaterialsSection.h"
#include "callsignals/BrowserSignalListener.h"
#include "callsignals/BrowserSignalsSetting.h"
#include "capture/DisplaySleepBlocker.h"
#include "capture/RecordingControlling.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/Log.h"
#include "live/LiveModelHolder.h"
#include "models/ASRModelTarget.h"
#include "models/DiarizerModelFetch.h"
#include "models/ModelPrefetch.h"
#include "settings/AppSettings.h"
#include "shell/QuitRequest.h"
#include "shell/RecordingPanelController.h"
#include "shell/ShellSlots.h"
#include "shell/StatusItemController.h"
#include "shell/TerminationSignals.h"
#include "storage/PerfTrace.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent>

#include <csignal>

#include <QCoroTimer>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {
AppDelegate *currentDelegate = nullptr;

} // namespace

QString quitConfirmationText(const QStringList &busy, RecordingStatus status)
{
    QStringList bullets;
    for (const QString &phrase : busy)
        bullets.append(u"• "_s + phrase);
    QString text = u"Выполняется:\n"_s + bullets.join(u'\n');
    if (status != RecordingStatus::idle)
        text += u"\n\nЕсли выйти сейчас, запись остановится и сохранится (как при обычной остановке), "_s
                u"а расшифруется при следующем запуске. Остальные операции прервутся."_s;
    else
        text += u"\n\nЕсли выйти сейчас, эти операции прервутся. "_s u"Расшифровку можно будет запустить заново позже."_s;
    return text;
}

namespace {

QCoro::Task<bool> stillQuiet(QPointer<const AppDelegate> delegate)
{
    co_return delegate && delegate->isQuiet();
}

bool askToQuit(const QString &message, const QString &text)
{
    QMessageBox alert(QMessageBox::Warning, u"Sayloom"_s, message, QMessageBox::NoButton);
    alert.setObjectName(u"quitConfirmation"_s);
    alert.setInformativeText(text);
    QPushButton *stay = alert.addButton(u"Не выходить"_s, QMessageBox::RejectRole);
    QPushButton *quit = alert.addButton(u"Выйти"_s, QMessageBox::AcceptRole);
    alert.setDefaultButton(stay);
    alert.setEscapeButton(stay);
    alert.show();
    alert.raise();
    alert.activateWindow();
    alert.exec();
    return alert.clickedButton() == quit;
}
} // namespace

AppDelegate::AppDelegate(AppState &appState, Options options)
    : m_appState(appState), m_options(std::move(options)), m_updater(m_options.updater)
{
    currentDelegate = this;
}

AppDelegate::~AppDelegate()
{
    if (currentDelegate == this)
        currentDelegate = nullptr;
    QuitRequest::setHandler({});
}

AppDelegate *AppDelegate::current()
{
    return currentDelegate;
}

QCoro::Task<> AppDelegate::wait(double seconds)
{
    if (m_options.delay) {
        std::function<QCoro::Task<>(double)> delay = m_options.delay;
        co_await delay(seconds);
        co_return;
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(std::chrono::milliseconds(qint64(seconds * 1000)));
    co_await timer;
}

// ---- Launch -------------------------------------------------------------------------------------

void AppDelegate::launch()
{
    if (m_launched)
        return;
    m_launched = true;
    QPointer<AppDelegate> self(this);
    QPointer<AppState> state(&m_appState);

    // 1. The main menu is a menu bar per regular window (`MainMenu::install`); its actions reach
    // this delegate. Every quit of the user comes here.
    QuitRequest::setHandler([self] {
        if (self)
            self->requestQuit();
    });

    // 2. No scheduled update check while a call is being recorded.
    m_updater.isRecording = [state] { return state && state->status() == RecordingStatus::recording; };

    // 3. The store-health alert is installed with the store (LaunchStore::installHealthHandlers);
    // its "Завершить Sayloom" asks through `requestQuit`.

    // 4. The tray item.
    StatusItemController::Callbacks callbacks;
    callbacks.onOpenMainWindow = [self] {
        if (self)
            self->openMainWindow();
    };
    callbacks.onOpenSettings = [self] {
        if (self)
            self->openSettings();
    };
    callbacks.onCheckForUpdates = [self] {
        if (self)
            self->checkForUpdates();
    };
    callbacks.onQuit = [self] {
        if (self)
            self->requestQuit();
    };
    callbacks.canOpenMainWindow = [] { return ShellSlots::shared().showMainWindow != nullptr; };
    callbacks.canOpenSettings = [] { return ShellSlots::shared().showSettings != nullptr; };
    m_statusItem = std::make_unique<StatusItemController>(m_appState, std::move(callbacks));

    // 5. Folder permissions, off the main thread; the repair logs what it changed.
    (void)QtConcurrent::run([] { repairDataFolderPermissions(); });

    // 6. The MCP listener, 7. the browser signals.
    applyMCPServerSetting();
    applyBrowserSignalsSetting();

    // 8. The companion listens only while "sayloom.companion" is on: nothing opens a network port
    // by itself.
    if (const auto &companion = ShellSlots::shared().applyCompanionSetting)
        companion(AppSettings::companionEnabled());

    // 10. The recording panel, 11. shown while recording with "sayloom.recordingPanel" on.
    m_recordingPanel = std::make_unique<RecordingPanelController>(m_appState, [self] {
        if (self)
            self->openMainWindow();
    });
    connect(&m_appState, &AppState::statusChanged, this, &AppDelegate::statusChanged, Qt::QueuedConnection);
    m_lastStatus = m_appState.status();
    if (m_lastStatus == RecordingStatus::recording && AppSettings::recordingPanelEnabled())
        m_recordingPanel->show();

    // 14. The call prompt follows the state's pending prompt, equal prompts once.
    connect(&m_appState, &AppState::pendingCallPromptChanged, this, [this] {
        const auto prompt = m_appState.pendingCallPrompt();
        if (prompt == m_shownCallPrompt)
            return;
        m_shownCallPrompt = prompt;
        const ShellSlots &slots_ = ShellSlots::shared();
        if (prompt && slots_.showCallPrompt)
            slots_.showCallPrompt(*prompt);
        else if (!prompt && slots_.hideCallPrompt)
            slots_.hideCallPrompt();
    }, Qt::QueuedConnection);

    // 15, 17, 19. Each activation retries the listeners, re-checks the downloads and sweeps the
    // calendar links.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState applicationState) {
        if (applicationState == Qt::ApplicationActive)
            applicationBecameActive();
    });

    // 16. Background downloads may start 5 s after launch; 18. calendar links after 20 s.
    armModelPrefetchLater();
    sweepCalendarLinksLater();

    // SIGTERM, SIGINT and the end of the session quit without asking, finishing a recording.
    if (m_options.handleTerminationSignals) {
        m_signals = std::make_unique<TerminationSignals>();
        connect(m_signals.get(), &TerminationSignals::received, this, [this](int number) {
            quitWithoutConfirmation(number == SIGINT ? u"SIGINT"_s : u"SIGTERM"_s);
        });
        connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { quitWithoutConfirmation(u"конец сеанса"_s); },
                Qt::DirectConnection);
    }

    // 21. The first run opens the main window; later launches stay in the tray.
    if (!AppSettings::flagOff(AppSettings::onboardingAskedNameKey))
        openMainWindow();

    // 23.
    PerfTrace::mark(u"launch.didFinishLaunching"_s);
}

void AppDelegate::statusChanged()
{
    const RecordingStatus status = m_appState.status();
    if (status == RecordingStatus::recording && AppSettings::recordingPanelEnabled())
        m_recordingPanel->show();
    else
        m_recordingPanel->hide();
    // 20. (every change after the first value)
    if (status == m_lastStatus)
        return;
    m_lastStatus = status;
    if (status == RecordingStatus::idle) {
        checkBackgroundDownloads();
    } else if (status == RecordingStatus::recording) {
        ModelPrefetch::shared().cancelAndReset();
        DiarizerModelFetch::shared().cancelDownload();
    }
}

void AppDelegate::applicationBecameActive()
{
    if (AppSettings::mcpServerEnabled() && ShellSlots::shared().retryMCPListener)
        ShellSlots::shared().retryMCPListener();
    if (AppSettings::plainFlag(browserSignalsKey)
        && BrowserSignalListener::shared().status().state.kind != BrowserSignalListener::State::Kind::listening)
        BrowserSignalListener::shared().start();
    checkBackgroundDownloads();
    if (const auto &sweep = ShellSlots::shared().sweepCalendarLinks)
        sweep();
}

QCoro::Task<> AppDelegate::armModelPrefetchLater()
{
    QPointer<AppDelegate> self(this);
    co_await wait(5);
    if (!self)
        co_return;
    m_modelPrefetchArmed = true;
    checkBackgroundDownloads();
}

QCoro::Task<> AppDelegate::sweepCalendarLinksLater()
{
    QPointer<AppDelegate> self(this);
    co_await wait(20);
    if (!self)
        co_return;
    if (const auto &sweep = ShellSlots::shared().sweepCalendarLinks)
        co_await sweep();
}

// ---- Quit ---------------------------------------------------------------------------------------

AppDelegate::TerminateReply AppDelegate::shouldTerminate()
{
    if (m_terminationPending)
        return TerminateReply::later;
    const QStringList busy = m_appState.busyDescriptions();
    if (busy.isEmpty())
        return TerminateReply::now;
    const QString message = u"Сейчас идёт обработка — всё равно выйти?"_s;
    const QString text = quitConfirmationText(busy, m_appState.status());
    const bool quit = m_options.confirmQuit ? m_options.confirmQuit(message, text) : askToQuit(message, text);
    if (!quit)
        return TerminateReply::cancel;
    if (m_appState.status() == RecordingStatus::idle)
        return TerminateReply::now;
    postponeTermination();
    return TerminateReply::later;
}

void AppDelegate::requestQuit()
{
    if (shouldTerminate() == TerminateReply::now)
        terminate();
}

void AppDelegate::quitWithoutConfirmation(const QString &cause)
{
    Log::write(u"AppDelegate", QString(u"завершение по запросу системы ("_s + cause + u')'));
    if (m_terminationPending)
        return;
    if (m_appState.status() == RecordingStatus::idle) {
        terminate();
        return;
    }
    postponeTermination();
}

void AppDelegate::postponeTermination()
{
    m_terminationPending = true;
    QPointer<AppDelegate> self(this);
    QPointer<AppState> state(&m_appState);
    auto reply = std::make_shared<QuitReply>([self](const QString &reason) {
        RecordingLifecycleLog::log(u"ВЫХОД: завершаюсь ("_s + reason + u')');
        if (!self)
            return;
        Q_EMIT self->quitReplied(reason);
        self->terminate();
    });
    std::function<QCoro::Task<>()> work = [state]() -> QCoro::Task<> {
        if (state)
            co_await state->finishRecordingForQuit();
    };
    std::function<QCoro::Task<>()> deadline = m_options.quitDeadline;
    if (!deadline) {
        deadline = []() -> QCoro::Task<> {
            QTimer timer;
            timer.setSingleShot(true);
            timer.setTimerType(Qt::PreciseTimer);
            timer.start(std::chrono::milliseconds(qint64(quitDeadlineSeconds * 1000)));
            co_await timer;
        };
    }
    replyWhenDone(std::move(deadline), std::move(work), std::move(reply));
}

void AppDelegate::terminate()
{
    if (m_options.terminate)
        m_options.terminate();
    else
        QCoreApplication::quit();
}

// ---- Windows ------------------------------------------------------------------------------------

void AppDelegate::openMainWindow()
{
    const auto &show = ShellSlots::shared().showMainWindow;
    if (!show)
        return;
    const std::uint64_t started = PerfTrace::now();
    // The first open makes the window (cold); later ones show it again.
    const QString detail = m_mainWindowOpened ? u"cold=0"_s : u"cold=1"_s;
    m_mainWindowOpened = true;
    show();
    QTimer::singleShot(0, this, [started, detail] { PerfTrace::log(u"window.open"_s, PerfTrace::elapsedMs(started), detail); });
}

void AppDelegate::openSettings()
{
    if (const auto &show = ShellSlots::shared().showSettings)
        show();
}

void AppDelegate::openAssistantWindow(const std::optional<QUuid> &conversationID)
{
    if (const auto &show = ShellSlots::shared().showAssistantWindow)
        show(conversationID);
}

void AppDelegate::openMeeting(const QUuid &meetingID)
{
    if (const auto &open = ShellSlots::shared().openMeetingInMainWindow)
        open(meetingID);
    openMainWindow();
}

void AppDelegate::checkForUpdates()
{
    m_updater.checkForUpdates();
}

void AppDelegate::applyMCPServerSetting()
{
    if (const auto &apply = ShellSlots::shared().applyMCPServerSetting)
        apply();
}

// ---- Menu actions -------------------------------------------------------------------------------

void AppDelegate::importRecordingFromMenu()
{
    if (const auto &choose = ShellSlots::shared().chooseRecordingToImport)
        choose();
}

void AppDelegate::importVoiceprintsFromMenu()
{
    if (const auto &import = ShellSlots::shared().importVoiceprints)
        import();
}

void AppDelegate::exportVoiceprintsFromMenu()
{
    if (const auto &exportFiles = ShellSlots::shared().exportVoiceprints)
        exportFiles();
}

void AppDelegate::revealRecordingsFolder()
{
    const QString root = AppSettings::StorageLocation::current().recordingsRoot;
    // A folder that cannot be made is still asked for.
    QDir().mkpath(root);
    MaterialFiles::reveal(root);
}

void AppDelegate::openHelpFromMenu()
{
    if (const auto &assistant = ShellSlots::shared().switchMainWindowToAssistant)
        assistant();
    openMainWindow();
}

// ---- Background work ----------------------------------------------------------------------------

bool AppDelegate::isQuiet() const
{
    const auto &pipeline = m_appState.meetingPipeline().state();
    return m_appState.status() == RecordingStatus::idle && pipeline.queue.isEmpty() && pipeline.transcribing.isEmpty();
}

void AppDelegate::checkBackgroundDownloads()
{
    if (!m_modelPrefetchArmed || !m_options.backgroundDownloads)
        return;
    const auto busyNow = [this] {
        const auto &pipeline = m_appState.meetingPipeline().state();
        return !pipeline.queue.isEmpty() || !pipeline.transcribing.isEmpty();
    };
    const auto recordingNow = [this] { return m_appState.status() == RecordingStatus::recording; };
    ModelPrefetch::shared().startIfNeeded(recordingNow(), busyNow(), Date::now());
    DiarizerModelFetch::shared().refresh(recordingNow(), busyNow(), false);
    // The live transcription's model is warmed while the machine stays quiet: the chosen one, else
    // v3 when only v3 is installed.
    if (!AppSettings::flagOn(u"sayloom.live.autoStart"_s) || !isQuiet())
        return;
    const auto installed = [](ParakeetModel model) { return ASRModelTarget::parakeet(model).isInstalled(); };
    ParakeetModel model = AppSettings::parakeetModel();
    if (!installed(model) && model != ParakeetModel::v3 && installed(ParakeetModel::v3))
        model = ParakeetModel::v3;
    if (!installed(model))
        return;
    QPointer<const AppDelegate> self(this);
    LiveModelHolder::shared()->prewarm(model, [self] { return stillQuiet(self); });
}

} // namespace sayloom
