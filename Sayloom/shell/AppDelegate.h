#pragma once

#include "appstate/AppState.h"
#include "settings/AppSettings.h"
#include "shell/UpdaterController.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace sayloom {

class RecordingPanelController;

// The informative text of the quit confirmation: the running work as bullets, then what quitting
// now does, by the recording status.
QString quitConfirmationText(const QStringList &busy, RecordingStatus status);

class StatusItemController;
class TerminationSignals;

// The owner of the application's outer shell for the whole graphical run: the tray item, the
// recording panel, the update check and the quit confirmation, and the doors to the windows and
// services of other areas (`ShellSlots`). Made on the main thread after the store has opened; its
// `launch` wires everything in one fixed order.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // How the application answers a request to quit.
    enum class TerminateReply { now, cancel, later };

    struct Options {
        // Asks whether to quit anyway (message, informative text); true for "Выйти". None: an
        // alert with "Не выходить" (the default) and "Выйти".
        std::function<bool(const QString &message, const QString &text)> confirmQuit;
        // Ends the event loop; none: `QCoreApplication::quit`.
        std::function<void()> terminate;
        // The 10 s a quit waits for the tracks to close; none: a timer.
        std::function<QCoro::Task<>()> quitDeadline;
        // Waits on the monotonic clock before the delayed launch steps; none: a timer.
        std::function<QCoro::Task<>(double seconds)> delay;
        // Turn SIGTERM, SIGINT and the session's end into a quit without alert.
        bool handleTerminationSignals = true;
        // Start model downloads and warm-ups by itself; an isolated run (the tests) never does.
        bool backgroundDownloads = !AppSettings::isIsolatedRun();
        UpdaterController::Options updater;
    };

    static constexpr double quitDeadlineSeconds = 10;

    explicit AppDelegate(AppState &appState, Options options);
    explicit AppDelegate(AppState &appState) : AppDelegate(appState, Options{}) {}
    ~AppDelegate() override;

    // The delegate of this graphical run; none before it was made.
    static AppDelegate *current();

    // The launch handler.
    void launch();

    AppState &appState() const { return m_appState; }
    UpdaterController &updater() { return m_updater; }
    StatusItemController *statusItemController() const { return m_statusItem.get(); }
    RecordingPanelController *recordingPanelController() const { return m_recordingPanel.get(); }
    bool modelPrefetchArmed() const { return m_modelPrefetchArmed; }

    // ---- Quit -----------------------------------------------------------------------------------
    // Every quit of the user ("Выйти", "Завершить Sayloom", the store alert): asks when work runs.
    void requestQuit();
    // The confirmation itself: the answer to a request to quit.
    TerminateReply shouldTerminate();
    // SIGTERM, SIGINT and the end of the session: no alert; a recording is finished first.
    void quitWithoutConfirmation(const QString &cause);
    bool isTerminationPending() const { return m_terminationPending; }

    // ---- Windows --------------------------------------------------------------------------------
    void openMainWindow();
    void openSettings();
    void openAssistantWindow(const std::optional<QUuid> &conversationID = std::nullopt);
    void openMeeting(const QUuid &meetingID);
    void checkForUpdates();
    void applyMCPServerSetting();

    // ---- Menu actions ---------------------------------------------------------------------------
    void openSettingsFromMenu() { openSettings(); }
    void importRecordingFromMenu();
    void importVoiceprintsFromMenu();
    void exportVoiceprintsFromMenu();
    void revealRecordingsFolder();
    void openHelpFromMenu();

    // ---- Background work ------------------------------------------------------------------------
    void checkBackgroundDownloads();
    // Idle, and the meeting pipeline neither queues nor transcribes.
    bool isQuiet() const;

Q_SIGNALS:
    // The quit of a postponed termination was answered ("готово" or "таймаут").
    void quitReplied(const QString &reason);

private:
    void postponeTermination();
    void applicationBecameActive();
    void statusChanged();
    QCoro::Task<> armModelPrefetchLater();
    QCoro::Task<> sweepCalendarLinksLater();
    QCoro::Task<> wait(double seconds);
    void terminate();

    AppState &m_appState;
    Options m_options;
    UpdaterController m_updater;
    std::unique_ptr<StatusItemController> m_statusItem;
    std::unique_ptr<RecordingPanelController> m_recordingPanel;
    std::unique_ptr<TerminationSignals> m_signals;
    bool m_modelPrefetchArmed = false;
    bool m_terminationPending = false;
    bool m_launched = false;
    bool m_mainWindowOpened = false;
    RecordingStatus m_lastStatus = RecordingStatus::idle;
    std::optional<CallPrompt> m_shownCallPrompt;
};

} // namespace sayloom
