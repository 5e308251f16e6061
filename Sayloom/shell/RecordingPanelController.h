#pragma once

#include "appstate/AppState.h"
#include "appstate/ScreenGrab.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace sayloom {

class RecordingPanelView;

// The two choices of the recording panel: floating above other windows (for this run, every
// launch starts pinned) and visible to our own screenshots (a setting).
class PanelState : public QObject {
    Q_OBJECT
public:
    explicit PanelState(QObject *parent = nullptr);

    bool pinned() const { return m_pinned; }
    void setPinned(bool pinned);
    bool shareable() const { return m_shareable; }
    void setShareable(bool shareable);

Q_SIGNALS:
    void changed();

private:
    bool m_pinned = true;
    bool m_shareable = false;
};

// The small window that stays available while a call is recorded: elapsed time, stop, title,
// marks, screenshots and a note. One panel is made at the first show and reused for the rest of
// the run; it never takes the keyboard until a field is clicked.
class RecordingPanelController : public QObject {
    Q_OBJECT
public:
    // Where the panel's frame is kept between runs.
    static inline const QString frameKey = QStringLiteral("sayloom.recordingPanel.frame");
    static constexpr int margin = 24;

    struct Environment {
        // Waits before the check mark of a screenshot key goes; none: 0.7 s on a timer.
        std::function<QCoro::Task<>()> flashDelay;
        // The connected screens; none: the application's.
        std::function<QList<ScreenGrab::DisplayInfo>()> screens;
        // The clock of the elapsed time; none: the system's.
        std::function<Date()> now;
    };

    RecordingPanelController(AppState &appState, std::function<void()> onOpenApp, Environment environment = {},
                             QObject *parent = nullptr);
    ~RecordingPanelController() override;

    // Makes the panel on first use, applies the pinned and shareable choices and shows it without
    // activating the application.
    void show();
    // Takes the panel off the screen (it stays made).
    void hide();

    QWidget *panel() const { return m_panel.data(); }
    RecordingPanelView *view() const { return m_view; }
    PanelState &panelState() { return m_panelState; }
    bool isHiddenForScreenshot() const { return m_hiddenForScreenshot; }

    // The content's actions.
    void openApp();
    void toggleForeground();
    void toggleShareable();
    void disable();
    void capture(quint32 displayID);

    // The frame the first show uses without a saved one: `margin` from the top right of the area.
    static QRect firstFrame(const QRect &availableArea, const QSize &size);
    static std::optional<QRect> savedFrame();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void applyLevel();
    void saveFrame();

    AppState &m_appState;
    std::function<void()> m_onOpenApp;
    Environment m_environment;
    PanelState m_panelState;
    QPointer<QWidget> m_panel;
    RecordingPanelView *m_view = nullptr;
    bool m_hiddenForScreenshot = false;
};

} // namespace sayloom
