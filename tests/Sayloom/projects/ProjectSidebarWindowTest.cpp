#include "ProjectSidebarHarness.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Owner = AttachmentStore::Owner;

class ProjectSidebarWindowTest : public testing::ProjectSidebarTest {
protected:
    QStringList storedMeetings(const QUuid &projectID) const
    {
        auto reopened = archive.openAgain();
        QStringList titles;
        if (std::optional<Project> project = testing::fetchById<Project>(reopened->mainContext(), projectID)) {
            for (const Meeting &meeting : project->meetings())
                titles.append(meeting.title());
        }
        titles.sort();
        return titles;
    }

    // Drags `data` over the row of `target` to `y` points below its top and drops it there.
    static void dropOnRow(testing::ProjectSidebar &sidebar, const QUuid &target, int y, const QMimeData &data)
    {
        const QPoint point = sidebar.pointOn(target, y);
        ASSERT_TRUE(testing::sendDrag(sidebar.viewport(), QEvent::DragEnter, point, data).accepted);
        ASSERT_TRUE(testing::sendDrag(sidebar.viewport(), QEvent::DragMove, point, data).accepted);
        ASSERT_TRUE(testing::sendDrag(sidebar.viewport(), QEvent::Drop, point, data).accepted);
    }
};

TEST_F(ProjectSidebarWindowTest, DropsAndDeletionReachTheStoreFile)
{
    const QString alphaFolder = note(Owner(alpha), u"устав"_s).folderURL();
    const QString betaFolder = note(Owner(beta), u"план"_s).folderURL();
    const QString gammaFolder = note(Owner(gamma), u"заметки"_s).folderURL();
    testing::ProjectSidebar sidebar(archive.context());
    sidebar.expandAll();
    sidebar.window.show();
    EXPECT_EQ(sidebar.header->countText(), u"6"_s);
    testing::keepProjectScreenshot(sidebar.window, u"sidebar-three-levels"_s);

    // Onto a row: a child of that project, which is then expanded.
    dropOnRow(sidebar, epsilon.id(), 12, *sidebar.row->dragData(acorn.id()));
    EXPECT_EQ(storedOutline(), (QStringList{u"Альфа"_s, u"Альфа / Бета"_s, u"Альфа / Бета / Гамма"_s, u"Дельта"_s,
                                            u"Дельта / Эпсилон"_s, u"Дельта / Эпсилон / Жёлудь"_s}));
    EXPECT_TRUE(sidebar.expanded.contains(epsilon.id()));

    // In the top band: a sibling just before it.
    dropOnRow(sidebar, alpha.id(), 2, *sidebar.row->dragData(gamma.id()));
    EXPECT_EQ(storedOutline(), (QStringList{u"Гамма"_s, u"Альфа"_s, u"Альфа / Бета"_s, u"Дельта"_s, u"Дельта / Эпсилон"_s,
                                            u"Дельта / Эпсилон / Жёлудь"_s}));

    // Meetings are filed, each once.
    dropOnRow(sidebar, beta.id(), 12, *testing::dragOf({planning.id(), call.id()}, {}));
    dropOnRow(sidebar, beta.id(), 3, *testing::dragOf({call.id()}, {}));
    EXPECT_EQ(storedMeetings(beta.id()), (QStringList{u"Планёрка"_s, u"Созвон"_s}));

    // Refused: a project dropped into its own subtree changes nothing.
    dropOnRow(sidebar, epsilon.id(), 12, *sidebar.row->dragData(delta.id()));
    EXPECT_EQ(storedOutline().last(), u"Дельта / Эпсилон / Жёлудь"_s);

    // On the section header: the top level.
    const std::unique_ptr<QMimeData> acornDrag = sidebar.row->dragData(acorn.id());
    ASSERT_TRUE(testing::sendDrag(sidebar.header, QEvent::DragEnter, QPoint(20, 8), *acornDrag).accepted);
    ASSERT_TRUE(testing::sendDrag(sidebar.header, QEvent::Drop, QPoint(20, 8), *acornDrag).accepted);
    EXPECT_EQ(storedOutline(), (QStringList{u"Гамма"_s, u"Альфа"_s, u"Альфа / Бета"_s, u"Дельта"_s, u"Дельта / Эпсилон"_s,
                                            u"Жёлудь"_s}));
    testing::keepProjectScreenshot(sidebar.window, u"sidebar-after-drops"_s);

    // Deleted with its subtree: gone from the file together with its materials' folders.
    QSet<QUuid> deleted;
    ProjectActions::deleteProject(alpha, ProjectStore::DeleteStrategy::withSubtree, archive.context(),
                                  [&](const QSet<QUuid> &ids) { deleted = ids; });
    sidebar.refresh();
    EXPECT_EQ(deleted, (QSet<QUuid>{alpha.id(), beta.id()}));
    EXPECT_EQ(storedOutline(), (QStringList{u"Гамма"_s, u"Дельта"_s, u"Дельта / Эпсилон"_s, u"Жёлудь"_s}));
    EXPECT_FALSE(QFileInfo::exists(alphaFolder));
    EXPECT_FALSE(QFileInfo::exists(betaFolder));
    EXPECT_TRUE(QFileInfo(gammaFolder).isDir());
    EXPECT_EQ(sidebar.rows.rowCount(), 4);
    EXPECT_EQ(sidebar.header->countText(), u"4"_s);
    archive.reopen();
    EXPECT_EQ(archive.context().fetchCount<Project>(), 4);
    EXPECT_EQ(archive.context().fetchCount<Meeting>(), 2);
}

} // namespace
} // namespace sayloom
