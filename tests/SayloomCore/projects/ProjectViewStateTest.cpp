#include "ProjectTestSupport.h"

#include "foundation/UuidText.h"
#include "projects/ProjectViewState.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QVariantList>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

const QString expandedKey = u"sayloom.projects.expanded"_s;
const QString ownOnlyKey = u"sayloom.projects.ownOnly"_s;

// Counts the writes of one key.
struct WriteCounter {
    explicit WriteCounter(SettingsStore &store) : store(store)
    {
        QObject::connect(&store, &SettingsStore::changed, [this] { snapshot(); });
        snapshot();
    }
    void snapshot()
    {
        QVariant expanded = store.object(expandedKey);
        QVariant ownOnly = store.object(ownOnlyKey);
        if (expanded != lastExpanded)
            ++expandedWrites;
        if (ownOnly != lastOwnOnly)
            ++ownOnlyWrites;
        lastExpanded = expanded;
        lastOwnOnly = ownOnly;
    }
    SettingsStore &store;
    QVariant lastExpanded;
    QVariant lastOwnOnly;
    int expandedWrites = -1;
    int ownOnlyWrites = -1;
};

} // namespace

TEST(ProjectViewState, KeysAndFreshStore)
{
    AppSettings::StoreOverride settings;
    EXPECT_EQ(ProjectViewState::rawValue(ProjectViewState::Key::expanded), expandedKey);
    EXPECT_EQ(ProjectViewState::rawValue(ProjectViewState::Key::ownOnly), ownOnlyKey);
    EXPECT_EQ(ProjectViewState::keyFromRawValue(ownOnlyKey), ProjectViewState::Key::ownOnly);
    EXPECT_FALSE(ProjectViewState::keyFromRawValue(u"sayloom.projects.Expanded"_s));
    EXPECT_TRUE(ProjectViewState::load(ProjectViewState::Key::expanded, settings.store()).isEmpty());
    EXPECT_TRUE(ProjectViewState::load(ProjectViewState::Key::ownOnly, settings.store()).isEmpty());
}

TEST(ProjectViewState, LoadSkipsWhatIsNotAnID)
{
    AppSettings::StoreOverride settings;
    SettingsStore &store = settings.store();
    store.setStringList(expandedKey, {uuidText(projectID(1)), u"не id"_s, projectID(2).toString(QUuid::WithoutBraces),
                                      u"{"_s + uuidText(projectID(3)) + u"}"_s});
    EXPECT_EQ(ProjectViewState::load(ProjectViewState::Key::expanded, store), (QSet<QUuid>{projectID(1), projectID(2)}));
    store.setInteger(ownOnlyKey, 5);
    EXPECT_TRUE(ProjectViewState::load(ProjectViewState::Key::ownOnly, store).isEmpty());
    store.setObject(ownOnlyKey, QVariantList{uuidText(projectID(1)), 7});   // not a list of texts
    EXPECT_TRUE(ProjectViewState::load(ProjectViewState::Key::ownOnly, store).isEmpty());
}

TEST(ProjectViewState, SaveWritesSortedUpperCaseTexts)
{
    AppSettings::StoreOverride settings;
    SettingsStore &store = settings.store();
    const QUuid a(u"0a000000-0000-4000-8000-000000000000"_s);
    const QUuid b(u"b0000000-0000-4000-8000-000000000000"_s);
    ProjectViewState::save({b, a}, ProjectViewState::Key::expanded, store);
    EXPECT_EQ(store.stringList(expandedKey), (QStringList{u"0A000000-0000-4000-8000-000000000000"_s, u"B0000000-0000-4000-8000-000000000000"_s}));
    ProjectViewState::save({}, ProjectViewState::Key::expanded, store);
    EXPECT_TRUE(store.contains(expandedKey));
    EXPECT_EQ(store.stringList(expandedKey), QStringList());
}

TEST(ProjectViewState, ForgetRewritesOnlyListsThatHeldTheIDs)
{
    AppSettings::StoreOverride settings;
    SettingsStore &store = settings.store();
    ProjectViewState::save({projectID(1), projectID(2)}, ProjectViewState::Key::expanded, store);
    ProjectViewState::save({projectID(3)}, ProjectViewState::Key::ownOnly, store);
    // A stored entry that is not an id survives only as long as its list is not rewritten.
    store.setStringList(ownOnlyKey, {uuidText(projectID(3)), u"мусор"_s});
    WriteCounter writes(store);

    ProjectViewState::forget({}, store);
    EXPECT_EQ(writes.expandedWrites, 0);
    EXPECT_EQ(writes.ownOnlyWrites, 0);

    ProjectViewState::forget({projectID(1), projectID(9)}, store);
    EXPECT_EQ(ProjectViewState::load(ProjectViewState::Key::expanded, store), QSet<QUuid>{projectID(2)});
    EXPECT_EQ(writes.expandedWrites, 1);
    EXPECT_EQ(writes.ownOnlyWrites, 0);
    EXPECT_EQ(store.stringList(ownOnlyKey)->size(), 2);
}
