#pragma once

#include "appstate/AppState.h"
#include "appstate/ScreenGrab.h"
#include "records/Bookmark.h"

#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

namespace sayloom {

class PanelState;

// The content of the recording panel: header (dot, elapsed time, the "Ещё" menu, stop), the
// meeting title, one key per mark kind, one screenshot key per screen, and a note that becomes a
// mark. Everything it changes goes through the application state or the panel's actions.
class RecordingPanelView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onOpenApp;
        std::function<void()> onToggleForeground;
        std::function<void()> onToggleShareable;
        std::function<void()> onDisable;
        std::function<void(quint32 displayID)> onCapture;
        // The wait before a key's check mark goes; none: 0.7 s on a timer.
        std::function<QCoro::Task<>()> flashDelay;
        // The connected screens; none: the application's.
        std::function<QList<ScreenGrab::DisplayInfo>()> screens;
        // The clock of the elapsed time; none: the system's.
        std::function<Date()> now;
    };

    RecordingPanelView(AppState &appState, PanelState &panelState, Actions actions, QWidget *parent = nullptr);

    // The elapsed text: whole minutes (not folded into hours) and seconds.
    QString elapsedText() const { return m_elapsedText; }
    void updateElapsed();

    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *noteField() const { return m_note; }
    QToolButton *stopKey() const { return m_stop; }
    QToolButton *saveNoteKey() const { return m_saveNote; }
    QToolButton *moreButton() const { return m_more; }
    QMenu *moreMenu() const { return m_moreMenu; }
    QLabel *elapsedLabel() const { return m_elapsed; }
    const QList<QToolButton *> &markKeys() const { return m_markKeys; }
    const QList<QToolButton *> &screenshotKeys() const { return m_screenKeys; }
    std::optional<quint32> flashedDisplay() const { return m_flashedDisplay; }

    // The title in the field becomes the meeting's (Return, leaving the field, before stop).
    void commitTitle();
    void markMoment(BookmarkKind kind);
    void saveNote();
    void takeScreenshot(quint32 displayID);
    void stopPressed();
    // Rebuilds the screenshot keys for the screens connected now.
    void rebuildScreenshotKeys();

Q_SIGNALS:
    void flashedDisplayChanged();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuildMoreMenu();
    void applyFlash();
    Date now() const;
    void noteChanged();
    void meetingChanged();
    QCoro::Task<> clearFlashLater(quint32 displayID);
    QList<ScreenGrab::DisplayInfo> screens() const;

    AppState &m_appState;
    PanelState &m_panelState;
    Actions m_actions;
    QString m_elapsedText = QStringLiteral("00:00");
    std::optional<quint32> m_flashedDisplay;
    QTimer m_ticker;

    QLabel *m_elapsed = nullptr;
    QToolButton *m_more = nullptr;
    QMenu *m_moreMenu = nullptr;
    QToolButton *m_stop = nullptr;
    QLineEdit *m_title = nullptr;
    QList<QToolButton *> m_markKeys;
    QWidget *m_screenRow = nullptr;
    QList<QToolButton *> m_screenKeys;
    QPlainTextEdit *m_note = nullptr;
    QToolButton *m_saveNote = nullptr;
};

} // namespace sayloom
