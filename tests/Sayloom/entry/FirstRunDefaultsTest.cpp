#include "entry/FirstRunDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using sayloom::FirstRunDefaults::SeedDecision;

namespace {

// The settings store as the seeding sees it. The persistent settings store of the program is not
// part of this build yet, so the seeding is checked against this plain map at its interface;
// the store files it looks for are real files.
class MapDefaultsStore : public sayloom::DefaultsStore {
public:
    std::optional<QVariant> object(const QString &key) const override
    {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<QVariant>(*found);
    }
    void setObject(const QString &key, const QVariant &value) override { values.insert(key, value); }
    void removeObject(const QString &key) override { values.remove(key); }
    QStringList keys() const override { return values.keys(); }

    QMap<QString, QVariant> values;
};

const QStringList previousKeys{u"sayloom.autoStart"_s,   u"sayloom.recordingPanel"_s,
                               u"sayloom.llm.enabled"_s, u"sayloom.llm.autoRun"_s,
                               u"sayloom.llm.summarize"_s, u"sayloom.recording.minMeetingDuration"_s};

class FirstRunDefaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        files.storeFile = QDir(folder.path()).filePath(u"Sayloom/default.store"_s);
        files.legacyStoreFile = QDir(folder.path()).filePath(u"default.store"_s);
    }
    void createFile(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("SQLite format 3");
    }
    SeedDecision seed() { return sayloom::FirstRunDefaults::seedFirstRunDefaults(store, files); }

    QTemporaryDir folder;
    sayloom::StoreFileLocations files;
    MapDefaultsStore store;
};

TEST_F(FirstRunDefaults, AFreshInstallGetsOnlyItsMarks)
{
    EXPECT_EQ(seed(), SeedDecision::freshInstall);
    EXPECT_EQ(store.values, (QMap<QString, QVariant>{{u"sayloom.defaults.freshInstall"_s, true},
                                                     {u"sayloom.defaults.v1"_s, true},
                                                     {u"sayloom.defaults.offlineDiarizer"_s, true}}));
    EXPECT_EQ(store.values.value(u"sayloom.defaults.v1"_s).typeId(), QMetaType::Bool);
    // The next launch changes nothing.
    const auto before = store.values;
    EXPECT_EQ(seed(), SeedDecision::alreadySeeded);
    EXPECT_EQ(store.values, before);
}

TEST_F(FirstRunDefaults, AnOldInstallKeepsItsEarlierBehaviourButNotOverTheUsersChoice)
{
    store.values.insert(u"sayloom.mcpServer"_s, true);
    store.values.insert(u"sayloom.autoStart"_s, true);
    EXPECT_EQ(seed(), SeedDecision::existingInstall);
    EXPECT_EQ(store.values.value(u"sayloom.autoStart"_s), QVariant(true)) << "the user's own value stays";
    EXPECT_EQ(store.values.value(u"sayloom.recordingPanel"_s), QVariant(true));
    EXPECT_EQ(store.values.value(u"sayloom.llm.enabled"_s), QVariant(false));
    EXPECT_EQ(store.values.value(u"sayloom.llm.autoRun"_s), QVariant(false));
    EXPECT_EQ(store.values.value(u"sayloom.llm.summarize"_s), QVariant(false));
    const QVariant minimum = store.values.value(u"sayloom.recording.minMeetingDuration"_s);
    EXPECT_EQ(minimum.typeId(), QMetaType::Double);
    EXPECT_EQ(minimum.toDouble(), 60.0);
    EXPECT_EQ(store.values.value(u"sayloom.defaults.v1"_s), QVariant(true));
    EXPECT_FALSE(store.values.contains(u"sayloom.defaults.freshInstall"_s));
}

TEST_F(FirstRunDefaults, WhatMakesAnInstallExisting)
{
    struct Case {
        const char *name;
        bool currentStore;
        bool legacyStore;
        QStringList keys;
        SeedDecision decision;
    };
    const Case cases[] = {
        {"store at the current place", true, false, {}, SeedDecision::existingInstall},
        {"store at the legacy place only", false, true, {}, SeedDecision::existingInstall},
        {"one own key", false, false, {u"sayloom.mcpServer"_s}, SeedDecision::existingInstall},
        {"only seeding keys", false, false, {u"sayloom.defaults.freshInstall"_s, u"sayloom.defaults.offlineDiarizer"_s},
         SeedDecision::freshInstall},
        {"foreign keys", false, false, {u"other.app"_s, u"sayloomish"_s}, SeedDecision::freshInstall},
        {"mark present", true, false, {u"sayloom.defaults.v1"_s}, SeedDecision::alreadySeeded},
    };
    for (const Case &c : cases) {
        QTemporaryDir caseFolder;
        sayloom::StoreFileLocations caseFiles{QDir(caseFolder.path()).filePath(u"Sayloom/default.store"_s),
                                              QDir(caseFolder.path()).filePath(u"default.store"_s)};
        files = caseFiles;
        if (c.currentStore)
            createFile(caseFiles.storeFile);
        if (c.legacyStore)
            createFile(caseFiles.legacyStoreFile);
        store.values.clear();
        for (const QString &key : c.keys)
            store.values.insert(key, true);
        EXPECT_EQ(seed(), c.decision) << c.name;
        for (const QString &key : previousKeys)
            EXPECT_EQ(store.values.contains(key), c.decision == SeedDecision::existingInstall) << c.name << " " << key.toStdString();
    }
}

TEST_F(FirstRunDefaults, TheRetiredSummaryPromptGivesWayToTheBuiltInOne)
{
    store.values.insert(u"sayloom.defaults.v1"_s, true);
    const QString retired = sayloom::FirstRunDefaults::retiredSummaryPrompts().first();
    EXPECT_TRUE(retired.startsWith(u"Ты пишешь резюме деловых встреч"_s));
    EXPECT_TRUE(retired.endsWith(u"ограничься секцией «**Кратко:**»."_s));

    store.values.insert(u"sayloom.llm.summaryPrompt"_s, QString(retired + u" "_s));
    seed();
    EXPECT_TRUE(store.values.contains(u"sayloom.llm.summaryPrompt"_s)) << "one character more is the user's text";

    store.values.insert(u"sayloom.llm.summaryPrompt"_s, retired);
    seed();
    EXPECT_FALSE(store.values.contains(u"sayloom.llm.summaryPrompt"_s));
}

TEST_F(FirstRunDefaults, TheDiarizerCleanUpRunsOnce)
{
    store.values.insert(u"sayloom.defaults.v1"_s, true);
    store.values.insert(u"sayloom.diarization.engine"_s, u"pyannote"_s);
    seed();
    EXPECT_FALSE(store.values.contains(u"sayloom.diarization.engine"_s));
    EXPECT_EQ(store.values.value(u"sayloom.defaults.offlineDiarizer"_s), QVariant(true));

    // A later choice of the same engine by the user is left alone.
    store.values.insert(u"sayloom.diarization.engine"_s, u"pyannote"_s);
    seed();
    EXPECT_EQ(store.values.value(u"sayloom.diarization.engine"_s), QVariant(u"pyannote"_s));
}

TEST_F(FirstRunDefaults, OnlyTheExactEngineTextIsRemoved)
{
    store.values.insert(u"sayloom.diarization.engine"_s, u"Pyannote"_s);
    seed();
    EXPECT_EQ(store.values.value(u"sayloom.diarization.engine"_s), QVariant(u"Pyannote"_s));
    EXPECT_EQ(store.values.value(u"sayloom.defaults.offlineDiarizer"_s), QVariant(true));
}

} // namespace
