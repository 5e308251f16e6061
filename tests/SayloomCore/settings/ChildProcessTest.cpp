// Behaviour of a normal (not isolated) run: the settings file on disk, the standard data folder in
// $XDG_DATA_HOME and the launch-argument overlay. Each case runs this test program again as a
// child process in that mode, with XDG folders of its own, so no real user's files are touched.

#include "settings/AppSettings.h"
#include "settings/PersistentSettingsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace sayloom;

namespace {

const char *const actionVariable = "SAYLOOM_SETTINGS_CHILD_ACTION";

struct ChildResult {
    int exitCode = -1;
    QJsonObject report;
    QString output;
};

class NormalRunTest : public ::testing::Test {
protected:
    QTemporaryDir home;

    QString configHome() const { return home.filePath(QStringLiteral("config")); }
    QString dataHome() const { return home.filePath(QStringLiteral("data")); }

    ChildResult runChild(const QString &action, const QStringList &extraArguments = {},
                         const QMap<QString, QString> &extraEnvironment = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(AppSettings::isolatedRunVariable);
        environment.insert(QStringLiteral("SAYLOOM_TEST_REAL_SETTINGS"), QStringLiteral("1"));
        environment.insert(QString::fromLatin1(actionVariable), action);
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it)
            environment.insert(it.key(), it.value());
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{QStringLiteral("--gtest_filter=NormalRunChild.Act")} + extraArguments);
        ChildResult result;
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            return result;
        }
        result.exitCode = child.exitCode();
        result.output = QString::fromUtf8(child.readAll());
        for (const QString &line : result.output.split(u'\n')) {
            if (line.startsWith(QStringLiteral("REPORT ")))
                result.report = QJsonDocument::fromJson(line.mid(7).toUtf8()).object();
        }
        return result;
    }
};

} // namespace

// The child's side: does what the parent asked and prints one "REPORT {json}" line.
TEST(NormalRunChild, Act)
{
    const QString action = qEnvironmentVariable(actionVariable);
    if (action.isEmpty())
        GTEST_SKIP() << "runs only as the child process of the normal-run tests";

    QJsonObject report;
    if (action == QStringLiteral("isolation")) {
        report[QStringLiteral("isolated")] = AppSettings::isIsolatedRun();
        report[QStringLiteral("dataDir")] = AppSettings::StorageLocation::current().dataDir;
        std::printf("REPORT %s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        return;
    }
    ASSERT_FALSE(AppSettings::isIsolatedRun());
    SettingsStore &store = AppSettings::store();
    if (action == QStringLiteral("write")) {
        store.setBool(AppSettings::autoStartKey, false);
        store.setString(AppSettings::llmProviderKindKey, QStringLiteral("false"));
        store.setDouble(AppSettings::autoStopGraceKey, 2.0);
        store.setInteger(AppSettings::companionPortKey, 9000);
        store.setStringList(AppSettings::ignoredMicAppsKey, {QStringLiteral("zoom"), QStringLiteral("телемост")});
        store.setData(AppSettings::micListenersKey, QByteArray("[1,2]"));
    } else if (action == QStringLiteral("read")) {
        report[QStringLiteral("autoStart")] = AppSettings::autoStart();
        report[QStringLiteral("autoStartType")] = QString::fromLatin1(store.object(AppSettings::autoStartKey).typeName());
        report[QStringLiteral("providerKindType")] =
            QString::fromLatin1(store.object(AppSettings::llmProviderKindKey).typeName());
        report[QStringLiteral("grace")] = AppSettings::autoStopGrace();
        report[QStringLiteral("port")] = int(AppSettings::companionPort());
        report[QStringLiteral("ignored")] = AppSettings::textList(AppSettings::ignoredMicAppsKey).join(u',');
        report[QStringLiteral("listeners")] = QString::fromLatin1(store.data(AppSettings::micListenersKey).value_or("none"));
    } else if (action == QStringLiteral("location")) {
        const auto location = AppSettings::StorageLocation::current();
        report[QStringLiteral("dataDir")] = location.dataDir;
        report[QStringLiteral("storeURL")] = location.storeURL;
        report[QStringLiteral("isCustom")] = location.isCustom;
        report[QStringLiteral("standard")] = AppSettings::StorageLocation::standard().dataDir;
        report[QStringLiteral("legacy")] = AppSettings::StorageLocation::legacyStoreURL();
        report[QStringLiteral("settingsFile")] = AppSettings::settingsFilePath();
    } else if (action == QStringLiteral("store-path")) {
        store.setString(AppSettings::dataDirectoryKey, qEnvironmentVariable("SAYLOOM_SETTINGS_CHILD_PATH"));
    }
    std::printf("REPORT %s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

TEST_F(NormalRunTest, ASettingsFileWrittenByOneProcessIsReadByAnotherWithItsTypes)
{
    const ChildResult writer = runChild(QStringLiteral("write"));
    ASSERT_EQ(writer.exitCode, 0) << writer.output.toStdString();
    const QString file = configHome() + QStringLiteral("/Sayloom/settings.json");
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(QFile::permissions(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                            | QFileDevice::WriteUser);

    const ChildResult reader = runChild(QStringLiteral("read"));
    ASSERT_EQ(reader.exitCode, 0) << reader.output.toStdString();
    EXPECT_EQ(reader.report.value(QStringLiteral("autoStart")).toBool(true), false);
    EXPECT_EQ(reader.report.value(QStringLiteral("autoStartType")).toString(), QStringLiteral("bool"));
    EXPECT_EQ(reader.report.value(QStringLiteral("providerKindType")).toString(), QStringLiteral("QString"));
    EXPECT_EQ(reader.report.value(QStringLiteral("grace")).toDouble(), 2.0);
    EXPECT_EQ(reader.report.value(QStringLiteral("port")).toInt(), 9000);
    EXPECT_EQ(reader.report.value(QStringLiteral("ignored")).toString(), QStringLiteral("zoom,телемост"));
    EXPECT_EQ(reader.report.value(QStringLiteral("listeners")).toString(), QStringLiteral("[1,2]"));
}

TEST_F(NormalRunTest, LaunchArgumentsOverlayOneRunAndAreNotWritten)
{
    ASSERT_EQ(runChild(QStringLiteral("write")).exitCode, 0);
    const ChildResult overlaid = runChild(QStringLiteral("read"), {QStringLiteral("-sayloom.autoStart"), QStringLiteral("true"),
                                                                  QStringLiteral("-sayloom.companion.port"), QStringLiteral("7000")});
    ASSERT_EQ(overlaid.exitCode, 0) << overlaid.output.toStdString();
    EXPECT_EQ(overlaid.report.value(QStringLiteral("autoStart")).toBool(false), true);
    EXPECT_EQ(overlaid.report.value(QStringLiteral("port")).toInt(), 7000);

    const ChildResult after = runChild(QStringLiteral("read"));
    EXPECT_EQ(after.report.value(QStringLiteral("autoStart")).toBool(true), false);
    EXPECT_EQ(after.report.value(QStringLiteral("port")).toInt(), 9000);
}

TEST_F(NormalRunTest, TheStandardDataFolderIsInXdgDataHomeAndACustomFolderIsHonoured)
{
    const ChildResult standard = runChild(QStringLiteral("location"));
    ASSERT_EQ(standard.exitCode, 0) << standard.output.toStdString();
    EXPECT_EQ(standard.report.value(QStringLiteral("dataDir")).toString(), dataHome() + QStringLiteral("/Sayloom"));
    EXPECT_EQ(standard.report.value(QStringLiteral("storeURL")).toString(),
              dataHome() + QStringLiteral("/Sayloom/default.store"));
    EXPECT_FALSE(standard.report.value(QStringLiteral("isCustom")).toBool(true));
    EXPECT_EQ(standard.report.value(QStringLiteral("legacy")).toString(), dataHome() + QStringLiteral("/default.store"));
    EXPECT_EQ(standard.report.value(QStringLiteral("settingsFile")).toString(),
              configHome() + QStringLiteral("/Sayloom/settings.json"));

    // A folder stored by an earlier run is honoured in a normal run, existing or not.
    ASSERT_EQ(runChild(QStringLiteral("store-path"), {}, {{QStringLiteral("SAYLOOM_SETTINGS_CHILD_PATH"),
                                                           QStringLiteral("/Volumes/Archive/Data")}})
                  .exitCode,
              0);
    const ChildResult moved = runChild(QStringLiteral("location"));
    EXPECT_EQ(moved.report.value(QStringLiteral("dataDir")).toString(), QStringLiteral("/Volumes/Archive/Data"));
    EXPECT_TRUE(moved.report.value(QStringLiteral("isCustom")).toBool(false));
    EXPECT_EQ(moved.report.value(QStringLiteral("standard")).toString(), dataHome() + QStringLiteral("/Sayloom"));

    // The launch argument runs on another folder without storing it.
    const ChildResult copy = runChild(QStringLiteral("location"), {QStringLiteral("-sayloom.storage.dataDirectory"),
                                                                  QStringLiteral("/tmp/store-copy")});
    EXPECT_EQ(copy.report.value(QStringLiteral("dataDir")).toString(), QStringLiteral("/tmp/store-copy"));
    EXPECT_EQ(runChild(QStringLiteral("location")).report.value(QStringLiteral("dataDir")).toString(),
              QStringLiteral("/Volumes/Archive/Data"));
}

TEST_F(NormalRunTest, AnEmptyIsolationVariableStillMakesAnIsolatedRun)
{
    const ChildResult normal = runChild(QStringLiteral("isolation"));
    ASSERT_EQ(normal.exitCode, 0) << normal.output.toStdString();
    EXPECT_FALSE(normal.report.value(QStringLiteral("isolated")).toBool(true));

    const ChildResult isolated = runChild(QStringLiteral("isolation"), {}, {{AppSettings::isolatedRunVariable, QString()}});
    ASSERT_EQ(isolated.exitCode, 0) << isolated.output.toStdString();
    EXPECT_TRUE(isolated.report.value(QStringLiteral("isolated")).toBool(false));
    EXPECT_FALSE(isolated.report.value(QStringLiteral("dataDir")).toString().startsWith(dataHome()));
}
