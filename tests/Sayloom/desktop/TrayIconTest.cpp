#include "TestSupport.h"
#include "TrayProbe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSystemTrayIcon>

TEST(TrayIcon, IsShownWhenATrayHostIsPresent)
{
    if (QApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X server of scripts/test-environment";
    ASSERT_TRUE(sayloom::testing::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "no tray host";
    EXPECT_TRUE(sayloom::testing::trayHostEmbedsAnIcon()) << "the tray host never embedded the icon";
}
