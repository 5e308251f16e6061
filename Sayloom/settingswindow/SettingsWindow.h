#pragma once

#include "settingswindow/SettingsPanes.h"
#include "settingswindow/SettingsSection.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace sayloom {

class AppDelegate;
class AppState;

// The one settings window of a run: a sidebar of the sections in their four groups and, beside
// it, a new pane of the selected section. Closing hides it; it keeps its selection for the rest of
// the run. Section requests left in the application state are applied when the window is made and
// whenever a new one arrives.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void()> onCheckForUpdates;
        QUrl releasesURL;
        ModelContext *context = nullptr;
        AppState *appState = nullptr;
    };

    explicit SettingsWindow(Options options, QWidget *parent = nullptr);
    ~SettingsWindow() override;

    std::optional<SettingsSection> selection() const { return m_selection; }
    void select(const std::optional<SettingsSection> &section);
    // The section whose pane is shown, and the pane.
    SettingsSection shownSection() const { return m_shown; }
    QWidget *pane() const { return m_pane; }
    QListWidget *sidebar() const { return m_sidebar; }
    // The sidebar row of a section.
    QListWidgetItem *rowOf(SettingsSection section) const;

    // Shows the window: placed anew on the pointer's screen while hidden (the compositor places it
    // on Wayland), then raised and activated.
    void open();
    // The middle of the available area of the screen under the pointer, while the window is hidden.
    void centerOnPointerScreen();

    // The window of this run, made on first use by `installInApplication`'s open.
    static SettingsWindow *shared();
    // Registers the built-in panes and fills the shell's doors to the window and to the
    // voiceprint routines of the "Файл" menu.
    static void installInApplication(AppDelegate &delegate);
    // The address of the product's releases page.
    static QUrl releasesPage();

Q_SIGNALS:
    void paneChanged();

private:
    void buildSidebar();
    void showPane();
    void applyPendingRequest();
    void sidebarSelectionChanged();

    Options m_options;
    QListWidget *m_sidebar = nullptr;
    QWidget *m_detail = nullptr;
    QLabel *m_paneTitle = nullptr;
    QWidget *m_pane = nullptr;
    std::optional<SettingsSection> m_selection = SettingsSection::profile;
    SettingsSection m_shown = SettingsSection::profile;
    bool m_paneMade = false;
};

} // namespace sayloom
