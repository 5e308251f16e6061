#include "AppStateStore.h"

#include "appstate/MeetingDeletion.h"
#include "appstate/MeetingFileMoves.h"
#include "storage/StoreHealth.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

using TrackReplacement = MeetingFileMoves::TrackReplacement;

class MeetingFolder {
public:
    MeetingFolder() { QDir().mkpath(path()); }
    QString path() const { return store.recordingsRoot() + u"/MEETING"_s; }
    QString file(const QString &name) const { return path() + QLatin1Char('/') + name; }
    QString newFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = store.outside() + u"/new-"_s + name;
        AppStateStore::writeFile(path, bytes);
        return path;
    }
    QStringList entries() const { return QDir(path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    AppStateStore store;
};

} // namespace

TEST(MeetingFileMoves, FailedMoveRestoresBothTracks)
{
    MeetingFolder folder;
    AppStateStore::writeFile(folder.file(u"mic.m4a"_s), "old mic");
    AppStateStore::writeFile(folder.file(u"system.m4a"_s), "old system");
    AppStateStore::writeFile(folder.file(u"system.m4a.orig"_s), "stale backup");
    const QString mic = folder.newFile(u"mic"_s, "new mic");
    const QString vanished = folder.store.outside() + u"/vanished.m4a"_s;

    EXPECT_THROW(TrackReplacement::begin({{mic, u"mic.m4a"_s}, {vanished, u"system.m4a"_s}}, folder.path(), {u"mic.caf"_s}),
                 MeetingFileMoves::MoveError);
    EXPECT_EQ(AppStateStore::readFile(folder.file(u"mic.m4a"_s)), "old mic");
    EXPECT_EQ(AppStateStore::readFile(folder.file(u"system.m4a"_s)), "old system");
    EXPECT_EQ(folder.entries(), (QStringList{u"mic.m4a"_s, u"system.m4a"_s}));
}

TEST(MeetingFileMoves, FailedMoveRemovesATrackItCreated)
{
    MeetingFolder folder;
    AppStateStore::writeFile(folder.file(u"mic.caf"_s), "old caf");
    const QString mic = folder.newFile(u"mic"_s, "new mic");
    EXPECT_THROW(TrackReplacement::begin({{mic, u"mic.m4a"_s}, {folder.store.outside() + u"/gone.m4a"_s, u"system.m4a"_s}},
                                         folder.path(), {u"mic.caf"_s}),
                 MeetingFileMoves::MoveError);
    EXPECT_EQ(folder.entries(), (QStringList{u"mic.caf"_s}));
}

TEST(MeetingFileMoves, CommitRemovesBackupsAndRollbackPutsThemBack)
{
    for (const bool saved : {true, false}) {
        MeetingFolder folder;
        AppStateStore::writeFile(folder.file(u"mic.caf"_s), "old caf");
        AppStateStore::writeFile(folder.file(u"system.m4a"_s), "old system");
        TrackReplacement replacement = TrackReplacement::begin(
            {{folder.newFile(u"mic"_s, "joined mic"), u"mic.m4a"_s}, {folder.newFile(u"system"_s, "joined system"), u"system.m4a"_s}},
            folder.path(), {u"mic.caf"_s});
        EXPECT_EQ(folder.entries(), (QStringList{u"mic.caf"_s, u"mic.m4a"_s, u"system.m4a"_s, u"system.m4a.orig"_s}));
        if (saved) {
            replacement.commit();
            EXPECT_EQ(folder.entries(), (QStringList{u"mic.m4a"_s, u"system.m4a"_s}));
            EXPECT_EQ(AppStateStore::readFile(folder.file(u"system.m4a"_s)), "joined system");
        } else {
            replacement.rollback();
            EXPECT_EQ(folder.entries(), (QStringList{u"mic.caf"_s, u"system.m4a"_s}));
            EXPECT_EQ(AppStateStore::readFile(folder.file(u"system.m4a"_s)), "old system");
        }
    }
}

TEST(MeetingFileMoves, HeadReplacement)
{
    {
        // Only a system half: the microphone track stays, "mic.caf" goes.
        MeetingFolder folder;
        AppStateStore::writeFile(folder.file(u"mic.m4a"_s), "old mic");
        AppStateStore::writeFile(folder.file(u"mic.caf"_s), "old caf");
        AppStateStore::writeFile(folder.file(u"system.m4a"_s), "old system");
        MeetingFileMoves::replaceAudioWithHead({std::nullopt, folder.newFile(u"system"_s, "head system")}, folder.path());
        EXPECT_EQ(folder.entries(), (QStringList{u"mic.m4a"_s, u"system.m4a"_s}));
        EXPECT_EQ(AppStateStore::readFile(folder.file(u"mic.m4a"_s)), "old mic");
        EXPECT_EQ(AppStateStore::readFile(folder.file(u"system.m4a"_s)), "head system");
    }
    {
        // The second move fails: the full original stays, nothing reaches the caller.
        MeetingFolder folder;
        AppStateStore::writeFile(folder.file(u"mic.m4a"_s), "old mic");
        MeetingFileMoves::replaceAudioWithHead({folder.newFile(u"mic"_s, "head mic"), folder.store.outside() + u"/gone"_s},
                                               folder.path());
        EXPECT_EQ(folder.entries(), (QStringList{u"mic.m4a"_s}));
        EXPECT_EQ(AppStateStore::readFile(folder.file(u"mic.m4a"_s)), "old mic");
    }
}

TEST(MeetingFileMoves, ScreenshotRelocation)
{
    AppStateStore store;
    const QString kept = store.recordingsRoot() + u"/KEPT"_s;
    const QString later = store.recordingsRoot() + u"/LATER"_s;
    const QString other = store.recordingsRoot() + u"/OTHER"_s;
    Screenshot moving(QUuid::createUuid(), 1, u"shots/A.png"_s, Date(0));
    Screenshot present(QUuid::createUuid(), 1, u"shots/B.png"_s, Date(0));
    Screenshot missing(QUuid::createUuid(), 1, u"shots/C.png"_s, Date(0));
    AppStateStore::writeFile(later + u"/shots/A.png"_s, "a from later");
    AppStateStore::writeFile(other + u"/shots/A.png"_s, "a from other");
    AppStateStore::writeFile(kept + u"/shots/B.png"_s, "b kept");
    AppStateStore::writeFile(later + u"/shots/B.png"_s, "b later");

    EXPECT_TRUE(MeetingFileMoves::relocateScreenshotFile(moving, kept, {std::nullopt, u""_s, later, other}));
    EXPECT_EQ(AppStateStore::readFile(kept + u"/shots/A.png"_s), "a from later");
    EXPECT_FALSE(QFileInfo::exists(later + u"/shots/A.png"_s));
    EXPECT_TRUE(QFileInfo::exists(other + u"/shots/A.png"_s));

    EXPECT_TRUE(MeetingFileMoves::relocateScreenshotFile(present, kept, {later}));
    EXPECT_EQ(AppStateStore::readFile(kept + u"/shots/B.png"_s), "b kept");
    EXPECT_TRUE(QFileInfo::exists(later + u"/shots/B.png"_s));

    // A file found nowhere is not in the target: a merge keeps the folder that should have held it.
    EXPECT_FALSE(MeetingFileMoves::relocateScreenshotFile(missing, kept, {later, other}));
}

TEST(MeetingFileMoves, DeletedScreenshotKeepsItsFileUntilSaved)
{
    AppStateStore store;
    Meeting meeting = store.meeting(u"Снимки"_s, u"SHOTS"_s);
    Screenshot kept(QUuid::createUuid(), 1, u"shots/K.png"_s, Date(0), meeting);
    Screenshot removed(QUuid::createUuid(), 2, u"shots/R.png"_s, Date(0), meeting);
    Screenshot loose(QUuid::createUuid(), 3, u"L.png"_s, Date(0));
    store.context().insert(kept);
    store.context().insert(removed);
    store.context().insert(loose);
    store.context().save();
    const QString folder = store.recordingsRoot() + u"/SHOTS/shots/"_s;
    AppStateStore::writeFile(folder + u"K.png"_s, "k");
    AppStateStore::writeFile(folder + u"R.png"_s, "r");

    MeetingFileMoves::deleteScreenshot(removed, store.context(), store.recordingsRoot());
    EXPECT_FALSE(QFileInfo::exists(folder + u"R.png"_s));
    MeetingFileMoves::deleteScreenshot(loose, store.context(), store.recordingsRoot());
    EXPECT_EQ(store.context().fetchCount<Screenshot>(), 1);

    StoreHealth::shared().reset();
    ASSERT_TRUE(store.failDeletesOf(u"ZSCREENSHOT"_s));
    MeetingFileMoves::deleteScreenshot(kept, store.context(), store.recordingsRoot());
    EXPECT_TRUE(QFileInfo::exists(folder + u"K.png"_s));
    EXPECT_FALSE(store.context().hasChanges());
    EXPECT_FALSE(kept.isDeleted());
    ASSERT_TRUE(StoreHealth::shared().failure());
    EXPECT_EQ(StoreHealth::shared().failure()->what, u"удаление снимка экрана"_s);
}

TEST(MeetingFileMoves, SameVolume)
{
    AppStateStore store;
    EXPECT_TRUE(MeetingFileMoves::isSameVolume(store.recordingsRoot(), store.outside() + u"/not-yet/file.m4a"_s) == false);
    EXPECT_TRUE(MeetingFileMoves::isSameVolume(store.recordingsRoot(), store.outside() + u"/not-yet.m4a"_s));
    EXPECT_TRUE(MeetingFileMoves::isSameVolume(store.recordingsRoot(), store.storePath()));
    EXPECT_FALSE(MeetingFileMoves::isSameVolume(store.outside() + u"/missing"_s, store.storePath()));
    EXPECT_FALSE(MeetingFileMoves::isSameVolume(store.storePath(), u"/proc/self/status"_s));
}

TEST(MeetingDeletion, FolderGoesOnlyAfterTheSave)
{
    AppStateStore store;
    Meeting doomed = store.meeting(u"Удаляемая"_s, u"DOOMED"_s);
    Meeting linked = store.meeting(u"Ссылка"_s, u"LINKED"_s);
    Meeting refused = store.meeting(u"Не удалится"_s, u"REFUSED"_s);
    store.context().save();
    const QString root = store.recordingsRoot();
    AppStateStore::writeFile(root + u"/DOOMED/mic.m4a"_s, "x");
    // A meeting folder that is a link: the link goes, its target stays.
    const QString target = store.outside() + u"/target"_s;
    AppStateStore::writeFile(target + u"/keep.m4a"_s, "t");
    QDir(root + u"/LINKED"_s).removeRecursively();
    ASSERT_TRUE(QFile::link(target, root + u"/LINKED"_s));

    EXPECT_TRUE(MeetingDeletion::deleteMeetings({doomed, linked}, store.context(), root));
    EXPECT_FALSE(QFileInfo::exists(root + u"/DOOMED"_s));
    EXPECT_FALSE(QFileInfo(root + u"/LINKED"_s).isSymLink());
    EXPECT_EQ(AppStateStore::readFile(target + u"/keep.m4a"_s), "t");

    ASSERT_TRUE(store.failDeletesOf(u"ZMEETING"_s));
    EXPECT_FALSE(MeetingDeletion::deleteMeetings({refused}, store.context(), root));
    EXPECT_TRUE(QFileInfo::exists(root + u"/REFUSED"_s));
    EXPECT_FALSE(refused.isDeleted());
    EXPECT_EQ(store.context().fetchCount<Meeting>(), 1);
}

TEST(MeetingFileMoves, BackgroundRemovalLeavesLinkTargets)
{
    AppStateStore store;
    const QString temporary = store.outside() + u"/export-tmp"_s;
    const QString target = store.outside() + u"/target"_s;
    AppStateStore::writeFile(temporary + u"/mix.m4a"_s, "x");
    AppStateStore::writeFile(target + u"/keep.m4a"_s, "t");
    ASSERT_TRUE(QFile::link(target, temporary + u"/link"_s));
    MeetingFileMoves::removeFileInBackground(temporary);
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(temporary); }));
    EXPECT_EQ(AppStateStore::readFile(target + u"/keep.m4a"_s), "t");
}
