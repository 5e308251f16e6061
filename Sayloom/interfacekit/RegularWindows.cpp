#include "interfacekit/RegularWindows.h"

#include <QCloseEvent>

namespace sayloom {

RegularWindows &RegularWindows::shared()
{
    static RegularWindows *windows = new RegularWindows;
    return *windows;
}

void RegularWindows::show(QWidget *window)
{
    registerWindow(window);
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void RegularWindows::registerWindow(QWidget *window)
{
    prune();
    if (!window || contains(window))
        return;
    const bool first = m_windows.isEmpty();
    m_windows.append(window);
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this, window] {
        const bool had = !m_windows.isEmpty();
        m_windows.removeIf([window](const QPointer<QWidget> &entry) { return entry.isNull() || entry.data() == window; });
        if (had && m_windows.isEmpty())
            Q_EMIT regularChanged(false);
    });
    if (first)
        Q_EMIT regularChanged(true);
}

bool RegularWindows::contains(const QWidget *window) const
{
    for (const QPointer<QWidget> &entry : m_windows) {
        if (entry == window)
            return true;
    }
    return false;
}

int RegularWindows::count() const
{
    int live = 0;
    for (const QPointer<QWidget> &entry : m_windows)
        live += entry ? 1 : 0;
    return live;
}

void RegularWindows::prune()
{
    m_windows.removeIf([](const QPointer<QWidget> &entry) { return entry.isNull(); });
}

bool RegularWindows::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched->isWidgetType()) {
        // The window's own handler decides whether the close goes ahead: look once it has.
        QPointer<QWidget> window = static_cast<QWidget *>(watched);
        QMetaObject::invokeMethod(this, [this, window] {
            if (window && !window->isVisible())
                windowClosed(window);
        }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void RegularWindows::windowClosed(QWidget *window)
{
    if (!contains(window))
        return;
    window->removeEventFilter(this);
    disconnect(window, &QObject::destroyed, this, nullptr);
    m_windows.removeIf([window](const QPointer<QWidget> &entry) { return entry == window || entry.isNull(); });
    if (m_windows.isEmpty())
        Q_EMIT regularChanged(false);
}

} // namespace sayloom
