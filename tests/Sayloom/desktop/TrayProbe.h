#pragma once

#include "TestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

namespace sayloom::testing {

// Shows a tray icon with a one-entry menu and answers whether the tray host embedded it.
inline bool trayHostEmbedsAnIcon()
{
    QMenu menu;
    menu.addAction(QStringLiteral("Выйти"));
    QSystemTrayIcon tray;
    tray.setIcon(QApplication::style()->standardIcon(QStyle::SP_MediaVolume));
    tray.setContextMenu(&menu);
    tray.show();
    return tray.isVisible() && waitUntil([&tray] { return !tray.geometry().isEmpty(); });
}

} // namespace sayloom::testing
