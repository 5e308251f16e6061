#include "settingswindow/LaunchAtLogin.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LaunchAtLogin, CreatesAndRemovesTheAutostartEntryOfThisExecutable)
{
    QTemporaryDir config;
    EnvironmentVariable home("XDG_CONFIG_HOME", config.path());
    EnvironmentVariable appImage("APPIMAGE", std::nullopt);
    const QString path = config.path() + u"/autostart/com.sayloom.app.desktop"_s;
    EXPECT_EQ(LaunchAtLogin::entryPath(), path);
    EXPECT_FALSE(LaunchAtLogin::isEnabled());

    LaunchAtLogin::setEnabled(true);
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    const QByteArray text = readAll(path);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains(("Exec=\"" + QCoreApplication::applicationFilePath() + "\"\n").toUtf8()));

    // Switching on again leaves the entry alone; off removes it; off again does nothing.
    LaunchAtLogin::setEnabled(true);
    EXPECT_EQ(readAll(path), text);
    LaunchAtLogin::setEnabled(false);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_NO_THROW(LaunchAtLogin::setEnabled(false));
}

TEST(LaunchAtLogin, OnlyOurVisibleEntryCountsAndForeignOnesAreNotRemoved)
{
    QTemporaryDir config;
    EnvironmentVariable home("XDG_CONFIG_HOME", config.path());
    EnvironmentVariable appImage("APPIMAGE", u"/opt/apps/Say loom $1 \"x\".AppImage"_s);
    const QString path = LaunchAtLogin::entryPath();
    QDir().mkpath(config.path() + u"/autostart"_s);
    writeTestFile(path, "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n");
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    LaunchAtLogin::setEnabled(false);
    EXPECT_TRUE(QFile::exists(path));

    LaunchAtLogin::setEnabled(true);
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    EXPECT_TRUE(readAll(path).contains(R"(Exec="/opt/apps/Say loom \\$1 \\"x\\".AppImage")" "\n"));

    writeTestFile(path, readAll(path) + "Hidden=true\n");
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
}

TEST(LaunchAtLogin, AnUnwritableFolderIsAnError)
{
    // A configuration folder below a plain file cannot be made, not even by the superuser the
    // tests may run as.
    QTemporaryDir root;
    const QString blocker = writeTestFile(root.filePath(u"file"_s), "x");
    EnvironmentVariable home("XDG_CONFIG_HOME", blocker + u"/config"_s);
    try {
        LaunchAtLogin::setEnabled(true);
        ADD_FAILURE() << "no error";
    } catch (const LaunchAtLogin::LaunchAtLoginError &error) {
        EXPECT_FALSE(error.message().isEmpty());
    }
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
}

} // namespace
