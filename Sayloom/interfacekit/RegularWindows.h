#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace sayloom {

// The open regular windows: those that stand in the task switcher (the archive, the assistant
// chat, live transcription, the communication graph). A window leaves the registry when a close is
// accepted or when it is destroyed, not when it is only hidden. When the last one leaves, only the
// tray icon remains (the application does not quit when its last window closes). Panels, popups and
// sheets are not regular: they carry tool, popup or dialog flags and never register.
class RegularWindows : public QObject {
    Q_OBJECT
public:
    static RegularWindows &shared();

    // Registers the window (once), then shows it as a regular window: normal again if it was
    // minimised, raised and activated.
    void show(QWidget *window);
    // Registers the window; a window already registered is left as it is.
    void registerWindow(QWidget *window);
    bool contains(const QWidget *window) const;
    int count() const;

Q_SIGNALS:
    // The first regular window came up (true) or the last one went away (false).
    void regularChanged(bool anyOpen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    RegularWindows() = default;
    void windowClosed(QWidget *window);
    void prune();

    QList<QPointer<QWidget>> m_windows;
};

} // namespace sayloom
