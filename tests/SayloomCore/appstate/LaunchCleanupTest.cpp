#include "AppStateStore.h"

#include "appstate/LaunchCleanup.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

TEST(LaunchCleanup, ClearsMarksOfMeetingsWithLinesInOneSave)
{
    AppStateStore store;
    Meeting first = store.meeting(u"С репликами 1"_s);
    Meeting second = store.meeting(u"С репликами 2"_s);
    Meeting empty = store.meeting(u"Без реплик"_s);
    Meeting onlyDeleted = store.meeting(u"Реплика удалена"_s);
    for (Meeting *meeting : {&first, &second, &empty, &onlyDeleted})
        meeting->setRecordingInterrupted(true);
    store.line(first, 0);
    store.line(second, 0);
    const Utterance doomed = store.line(onlyDeleted, 0);
    store.context().save();
    store.context().remove(doomed);

    int saves = 0;
    QObject::connect(&store.context(), &ModelContext::didSave, [&saves] { ++saves; });
    EXPECT_EQ(LaunchCleanup::clearFalseInterruptedMarks(store.context()), 2);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(first.recordingInterrupted());
    EXPECT_FALSE(second.recordingInterrupted());
    EXPECT_TRUE(empty.recordingInterrupted());
    EXPECT_TRUE(onlyDeleted.recordingInterrupted());

    // Nothing left to clear: no save.
    store.context().rollback();
    EXPECT_EQ(LaunchCleanup::clearFalseInterruptedMarks(store.context()), 0);
    EXPECT_EQ(saves, 1);
}

TEST(LaunchCleanup, RemovesImportLeftoversWithoutFollowingLinks)
{
    AppStateStore store;
    const QString root = store.recordingsRoot();
    AppStateStore::writeFile(root + u"/.import-/inside.m4a"_s, "a");
    AppStateStore::writeFile(root + u"/.import-1234/part.m4a"_s, "b");
    AppStateStore::writeFile(root + u"/x.import-5/kept.m4a"_s, "c");
    AppStateStore::writeFile(root + u"/MEETING/mic.m4a"_s, "d");
    const QString target = store.outside() + u"/elsewhere"_s;
    AppStateStore::writeFile(target + u"/precious.m4a"_s, "e");
    ASSERT_TRUE(QFile::link(target, root + u"/.import-link"_s));
    // A link inside a leftover is removed as a link too.
    ASSERT_TRUE(QFile::link(target, root + u"/.import-1234/inner-link"_s));

    QStringList removed = LaunchCleanup::removeAbandonedImportFolders(root);
    removed.sort();
    EXPECT_EQ(removed, (QStringList{u".import-"_s, u".import-1234"_s, u".import-link"_s}));
    EXPECT_FALSE(QFileInfo::exists(root + u"/.import-"_s));
    EXPECT_FALSE(QFileInfo::exists(root + u"/.import-1234"_s));
    EXPECT_FALSE(QFileInfo(root + u"/.import-link"_s).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(root + u"/x.import-5/kept.m4a"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"/MEETING/mic.m4a"_s));
    EXPECT_EQ(AppStateStore::readFile(target + u"/precious.m4a"_s), "e");

    EXPECT_TRUE(LaunchCleanup::removeAbandonedImportFolders(store.outside() + u"/missing"_s).isEmpty());
}
