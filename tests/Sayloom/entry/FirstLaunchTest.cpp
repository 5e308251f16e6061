// The first-run seeding as the graphical launch runs it, on the settings file of a real run.

#include "ProgramProcess.h"

#include "entry/FirstRunDefaults.h"
#include "settings/PersistentSettingsStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using sayloom::PersistentSettingsStore;
using sayloom::testing::ProgramProcess;
using sayloom::testing::Sandbox;

namespace {

QVariantMap settingsAfterLaunch(const Sandbox &sandbox, const QStringList &arguments = {})
{
    ProgramProcess program(sandbox, arguments);
    EXPECT_TRUE(program.waitForError(u"launch.preStore"_s)) << program.standardError().toStdString();
    program.terminate();
    return PersistentSettingsStore(sandbox.settingsFile()).persistentDomain();
}

TEST(FirstLaunch, AFreshInstallIsMarkedFresh)
{
    Sandbox sandbox;
    const QVariantMap settings = settingsAfterLaunch(sandbox);
    EXPECT_EQ(settings, (QVariantMap{{u"sayloom.defaults.freshInstall"_s, true},
                                     {u"sayloom.defaults.v1"_s, true},
                                     {u"sayloom.defaults.offlineDiarizer"_s, true}}));
    // A second launch leaves the file as it is.
    EXPECT_EQ(settingsAfterLaunch(sandbox), settings);
}

TEST(FirstLaunch, AnOldSettingsFileKeepsItsBehaviour)
{
    Sandbox sandbox;
    {
        PersistentSettingsStore old(sandbox.settingsFile());
        old.setBool(u"sayloom.mcpServer"_s, true);
        old.setBool(u"sayloom.autoStart"_s, true);
        old.setString(u"sayloom.diarization.engine"_s, u"pyannote"_s);
        old.setString(u"sayloom.llm.summaryPrompt"_s, sayloom::FirstRunDefaults::retiredSummaryPrompts().first());
    }
    const QVariantMap settings = settingsAfterLaunch(sandbox);
    EXPECT_EQ(settings.value(u"sayloom.mcpServer"_s), QVariant(true));
    EXPECT_EQ(settings.value(u"sayloom.autoStart"_s), QVariant(true));
    EXPECT_EQ(settings.value(u"sayloom.recordingPanel"_s), QVariant(true));
    EXPECT_EQ(settings.value(u"sayloom.llm.enabled"_s), QVariant(false));
    EXPECT_EQ(settings.value(u"sayloom.llm.autoRun"_s), QVariant(false));
    EXPECT_EQ(settings.value(u"sayloom.llm.summarize"_s), QVariant(false));
    EXPECT_EQ(settings.value(u"sayloom.recording.minMeetingDuration"_s).typeId(), QMetaType::Double);
    EXPECT_EQ(settings.value(u"sayloom.recording.minMeetingDuration"_s).toDouble(), 60.0);
    EXPECT_EQ(settings.value(u"sayloom.defaults.v1"_s), QVariant(true));
    EXPECT_EQ(settings.value(u"sayloom.defaults.offlineDiarizer"_s), QVariant(true));
    EXPECT_FALSE(settings.contains(u"sayloom.defaults.freshInstall"_s));
    EXPECT_FALSE(settings.contains(u"sayloom.diarization.engine"_s));
    EXPECT_FALSE(settings.contains(u"sayloom.llm.summaryPrompt"_s));
}

TEST(FirstLaunch, AStoreInAnotherDataFolderMakesAnExistingInstall)
{
    // The data folder given for this run holds a store: the install is not new.
    Sandbox sandbox;
    const QString dataFolder = sandbox.path(u"elsewhere"_s);
    QDir().mkpath(dataFolder);
    QFile store(dataFolder + u"/default.store"_s);
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write("SQLite format 3");
    store.close();
    const QVariantMap settings =
        settingsAfterLaunch(sandbox, {u"-sayloom.storage.dataDirectory"_s, dataFolder});
    EXPECT_EQ(settings.value(u"sayloom.recordingPanel"_s), QVariant(true));
    EXPECT_FALSE(settings.contains(u"sayloom.defaults.freshInstall"_s));
    EXPECT_FALSE(settings.contains(u"sayloom.storage.dataDirectory"_s)) << "the override is for this run only";
}

} // namespace
