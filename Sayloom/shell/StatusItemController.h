#pragma once

#include "appstate/AppState.h"
#include "appstate/ScreenGrab.h"
#include "shell/RecordingBadge.h"
#include "shell/StatusItemModel.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>

namespace sayloom {

class ModelPrefetch;

// The tray item and its menu: the application's face while its windows are closed. It mirrors
// the application state (status, processing, import, capture problems, the speech-model
// download), and on every change applies the entry rules, the recording dot and the status text.
// Its actions go through the application state and the callbacks of its creator. Main thread.
class StatusItemController : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onOpenMainWindow;
        std::function<void()> onOpenSettings;
        std::function<void()> onCheckForUpdates;
        // Asks the application to quit (the quit confirmation decides).
        std::function<void()> onQuit;
        // Whether the main window and the settings window can be opened yet.
        std::function<bool()> canOpenMainWindow = [] { return true; };
        std::function<bool()> canOpenSettings = [] { return true; };
    };
    struct Environment {
        // The connected screens; none: the screens of the application.
        std::function<QList<ScreenGrab::DisplayInfo>()> screens;
        // The speech-model downloader whose progress is shown; none: the application's.
        ModelPrefetch *modelPrefetch = nullptr;
        // Waits before a screenshot so that the menu has closed; none: 0.4 s on a timer.
        std::function<QCoro::Task<>()> screenshotDelay;
    };

    StatusItemController(AppState &appState, Callbacks callbacks, Environment environment, QObject *parent = nullptr);
    StatusItemController(AppState &appState, Callbacks callbacks);
    ~StatusItemController() override;

    QSystemTrayIcon &trayIcon() { return m_tray; }
    QMenu &menu() { return m_menu; }
    const RecordingBadge &badge() const { return m_badge; }

    // Applies the mirrored state to the entries, the dot and the status text.
    void refresh();
    // Rebuilds the screenshot entries when the screens changed.
    void refreshCaptureItems();
    // Runs whenever the menu is about to open.
    void menuNeedsUpdate();
    // The current tooltip.
    QString statusText() const;
    // The meeting whose live draft the menu offers; none while recording.
    std::optional<QUuid> liveDraftMeetingID() const;

    // The entries the rules change.
    QAction *toggleMenuItem() const { return m_toggle; }
    QAction *processingMenuItem() const { return m_processing; }
    QAction *modelDownloadMenuItem() const { return m_modelDownload; }
    QAction *importMenuItem() const { return m_import; }
    QAction *importingMenuItem() const { return m_importing; }
    QAction *liveDraftItem() const { return m_liveDraft; }
    QAction *liveWindowItem() const { return m_liveWindow; }
    const QList<QAction *> &markItems() const { return m_markItems; }
    const QList<QAction *> &captureItems() const { return m_captureItems; }
    // The recording section: separators, header, marks, screenshots and the live window entry.
    QList<QAction *> liveItems() const;

    // Actions, also reachable from tests.
    void toggleRecording();
    void addMark(const QVariant &kind);
    void captureScreen(const QVariant &displayID);
    void showLiveWindow();
    void showLiveDraft();
    void openAssistant();

Q_SIGNALS:
    // The item was refreshed.
    void refreshed();

private:
    void buildMenu();
    void buildLiveSection();
    void applyIcon();
    void applyBadge();
    void mirrorAll();
    void updateDownloadRow();
    QCoro::Task<> captureAfterDelay(quint32 displayID);
    QList<ScreenGrab::DisplayInfo> screens() const;

    AppState &m_appState;
    Callbacks m_callbacks;
    Environment m_environment;
    QSystemTrayIcon m_tray;
    QMenu m_menu;
    RecordingBadge m_badge;

    QAction *m_dashboard = nullptr;
    QAction *m_toggle = nullptr;
    QAction *m_processing = nullptr;
    QAction *m_modelDownload = nullptr;
    QAction *m_liveDraft = nullptr;
    QAction *m_import = nullptr;
    QAction *m_importing = nullptr;
    QAction *m_liveSeparatorTop = nullptr;
    QAction *m_liveHeader = nullptr;
    QList<QAction *> m_markItems;
    QList<QAction *> m_captureItems;
    QStringList m_captureSignature;
    QAction *m_liveWindow = nullptr;
    QAction *m_liveSeparatorBottom = nullptr;
    QAction *m_assistant = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_updates = nullptr;

    RecordingStatus m_status = RecordingStatus::idle;
    bool m_processingActive = false;
    bool m_importingActive = false;
    std::optional<StatusItemModel::ModelDownloadRow> m_downloadRow;
    bool m_micFailed = false;
    bool m_systemFailed = false;
};

} // namespace sayloom
