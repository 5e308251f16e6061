// The test environment keeps its tray host: one killed during a run is back before the next tray
// test, which then passes.

#include "TestSupport.h"
#include "TrayProbe.h"

#include <QApplication>
#include <QFile>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <signal.h>

using namespace sayloom::testing;

namespace {

qint64 trayHostProcess()
{
    QFile file(qEnvironmentVariable("SAYLOOM_TRAY_HOST_PID_FILE"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

TEST(TrayHost, AKilledTrayHostIsBackForTheNextTrayIcon)
{
    if (QApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("SAYLOOM_TRAY_HOST_PID_FILE"))
        GTEST_SKIP() << "needs the X server and tray host of scripts/test-environment";
    ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "no tray host";
    const qint64 first = trayHostProcess();
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([first] { return trayHostProcess() != first && trayHostProcess() > 0; }))
        << "the tray host was not started again";
    ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "no tray host after the restart";
    EXPECT_TRUE(trayHostEmbedsAnIcon()) << "the new tray host never embedded the icon";
}

} // namespace
