#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

TEST(TrayIcon, IsShownWhenATrayHostIsPresent)
{
    if (QApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X server of scripts/test-environment";
    ASSERT_TRUE(sayloom::testing::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "no tray host";
    QMenu menu;
    menu.addAction(QStringLiteral("Выйти"));
    QSystemTrayIcon tray;
    tray.setIcon(QApplication::style()->standardIcon(QStyle::SP_MediaVolume));
    tray.setContextMenu(&menu);
    tray.show();
    EXPECT_TRUE(tray.isVisible());
    EXPECT_TRUE(sayloom::testing::waitUntil([&tray] { return !tray.geometry().isEmpty(); }))
        << "the tray host never embedded the icon";
}
