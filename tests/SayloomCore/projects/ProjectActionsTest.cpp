#include "../attachments/MaterialsStoreTest.h"
#include "StandardErrorCapture.h"

#include "projects/ProjectActions.h"
#include "projects/ProjectViewState.h"
#include "storage/StoreHealth.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Owner = AttachmentStore::Owner;

class ProjectActionsTest : public testing::MaterialsStoreTest {
protected:
    void SetUp() override
    {
        MaterialsStoreTest::SetUp();
        StoreHealth::shared().reset();
        saves = QObject::connect(&archive.context(), &ModelContext::didSave, [this] { ++saveCount; });
    }
    void TearDown() override
    {
        QObject::disconnect(saves);
        StoreHealth::shared().reset();
        MaterialsStoreTest::TearDown();
    }

    // The folder of a note attached to the project (it exists on disk once added).
    QString folderOf(const Project &project, const QString &name)
    {
        const QString folder = note(Owner(project), name).folderURL();
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        return folder;
    }

    // The stored projects of the file, "name<parent name" (or the name alone at the top level), sorted.
    QStringList storedTree() const
    {
        auto reopened = archive.openAgain();
        const QList<Project> projects = reopened->mainContext().fetch<Project>();
        QHash<QUuid, QString> names;
        for (const Project &project : projects)
            names.insert(project.id(), project.name());
        QStringList shape;
        for (const Project &project : projects) {
            const std::optional<QUuid> parent = project.parentProjectID();
            shape.append(parent ? project.name() + u'<' + names.value(*parent, u"?"_s) : project.name());
        }
        shape.sort();
        return shape;
    }

    QStringList storedMeetingTitles(const QUuid &projectID) const
    {
        auto reopened = archive.openAgain();
        std::optional<Project> project = testing::fetchById<Project>(reopened->mainContext(), projectID);
        QStringList titles;
        if (project) {
            for (const Meeting &meeting : project->meetings())
                titles.append(meeting.title());
        }
        titles.sort();
        return titles;
    }

    int saveCount = 0;
    QMetaObject::Connection saves;
};

TEST_F(ProjectActionsTest, FilingSavesOnceEvenWhenNothingChanges)
{
    Project project = archive.project(u"Проект"_s);
    const Meeting first = archive.meeting(u"Первая"_s, 1'700'000'000);
    const Meeting second = archive.meeting(u"Вторая"_s, 1'700'001'000);
    const Meeting outside = archive.meeting(u"Чужая"_s, 1'700'002'000);
    archive.context().save();
    saveCount = 0;

    ProjectActions::addMeetings({first, second, first}, project, archive.context());
    EXPECT_EQ(saveCount, 1);
    EXPECT_EQ(project.meetings().size(), 2);
    EXPECT_EQ(storedMeetingTitles(project.id()), (QStringList{u"Вторая"_s, u"Первая"_s}));

    // Filing what is already filed, or taking out what is not there, changes nothing but still
    // saves the context once: an edit waiting in it is written.
    struct Case {
        const char *name;
        bool add;
        Meeting meeting;
    };
    for (const Case &item : {Case{"already filed", true, first}, Case{"not filed", false, outside}}) {
        SCOPED_TRACE(item.name);
        saveCount = 0;
        ProjectStore::rename(project, QString::fromUtf8(item.name));
        if (item.add)
            ProjectActions::addMeetings({item.meeting}, project, archive.context());
        else
            ProjectActions::removeMeetings({item.meeting}, project, archive.context());
        EXPECT_EQ(saveCount, 1);
        EXPECT_FALSE(archive.context().hasChanges());
        EXPECT_EQ(storedMeetingTitles(project.id()), (QStringList{u"Вторая"_s, u"Первая"_s}));
        EXPECT_TRUE(storedTree().contains(QString::fromUtf8(item.name)));
    }

    saveCount = 0;
    ProjectActions::removeMeetings({second}, project, archive.context());
    EXPECT_EQ(saveCount, 1);
    EXPECT_EQ(storedMeetingTitles(project.id()), QStringList{u"Первая"_s});
    EXPECT_FALSE(StoreHealth::shared().failure());
}

TEST_F(ProjectActionsTest, FilingIntoADeletedProjectDoesNothing)
{
    Project gone = archive.project(u"Удалённый"_s);
    Project kept = archive.project(u"Оставленный"_s);
    const Meeting meeting = archive.meeting(u"Встреча"_s, 1'700'000'000);
    archive.context().save();
    archive.context().remove(gone);
    archive.context().save();
    ASSERT_FALSE(gone.isLive());

    ProjectStore::rename(kept, u"Переименованный"_s);
    saveCount = 0;
    ProjectActions::addMeetings({meeting}, gone, archive.context());
    EXPECT_EQ(saveCount, 0);
    EXPECT_TRUE(archive.context().hasChanges());
    EXPECT_TRUE(meeting.projects().isEmpty());
}

TEST_F(ProjectActionsTest, AFailedFilingSaveIsReportedAndStaysPending)
{
    Project project = archive.project(u"Проект"_s);
    const Meeting meeting = archive.meeting(u"Встреча"_s, 1'700'000'000);
    archive.context().save();
    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE INSERT ON Z_PROJECT_MEETINGS BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));

    ProjectActions::addMeetings({meeting}, project, archive.context());
    ASSERT_TRUE(StoreHealth::shared().failure());
    EXPECT_EQ(StoreHealth::shared().failure()->what, u"встречи проекта"_s);
    EXPECT_TRUE(archive.context().hasChanges());
    EXPECT_EQ(project.meetings().size(), 1);
    EXPECT_TRUE(storedMeetingTitles(project.id()).isEmpty());

    // The next save that goes through writes it.
    ASSERT_TRUE(archive.runSql(u"DROP TRIGGER refuse;"_s));
    ProjectActions::addMeetings({meeting}, project, archive.context());
    EXPECT_EQ(storedMeetingTitles(project.id()), QStringList{u"Встреча"_s});
}

TEST_F(ProjectActionsTest, DeletingAloneLiftsTheChildrenAndRemovesOnlyItsOwnFolders)
{
    const Project root = archive.project(u"Корень"_s);
    const Project middle = archive.project(u"Средний"_s, root);
    const Project first = archive.project(u"Первый"_s, middle, 0);
    const Project second = archive.project(u"Второй"_s, middle, 1);
    archive.context().save();
    const QString rootFolder = folderOf(root, u"корень"_s);
    const QString middleFolder = folderOf(middle, u"средний"_s);
    const QString secondMiddleFolder = folderOf(middle, u"ещё"_s);
    const QString childFolder = folderOf(first, u"ребёнок"_s);
    ProjectViewState::save({root.id(), middle.id()}, ProjectViewState::Key::expanded, AppSettings::store());

    QList<QSet<QUuid>> reported;
    ProjectActions::deleteProject(middle, ProjectStore::DeleteStrategy::reparentChildren, archive.context(),
                                  [&](const QSet<QUuid> &ids) { reported.append(ids); });
    EXPECT_EQ(reported, (QList<QSet<QUuid>>{{middle.id()}}));
    EXPECT_FALSE(QFileInfo::exists(middleFolder));
    EXPECT_FALSE(QFileInfo::exists(secondMiddleFolder));
    EXPECT_TRUE(QFileInfo(rootFolder).isDir());
    EXPECT_TRUE(QFileInfo(childFolder).isDir());
    EXPECT_EQ(storedTree(), (QStringList{u"Второй<Корень"_s, u"Корень"_s, u"Первый<Корень"_s}));
    EXPECT_EQ(ProjectViewState::load(ProjectViewState::Key::expanded, AppSettings::store()), QSet<QUuid>{root.id()});
    EXPECT_EQ(second.parentProjectID(), root.id());
    EXPECT_FALSE(StoreHealth::shared().failure());
}

TEST_F(ProjectActionsTest, DeletingWithTheSubtreeAnnouncesAndReportsBeforeSavingThenRemovesAllFolders)
{
    const Project root = archive.project(u"Корень"_s);
    const Project middle = archive.project(u"Средний"_s, root);
    const Project leaf = archive.project(u"Лист"_s, middle);
    const Project bare = archive.project(u"Без материалов"_s, root, 1);
    const Project other = archive.project(u"Другой"_s, std::nullopt, 1);
    archive.context().save();
    const QStringList doomed{folderOf(root, u"корень"_s), folderOf(middle, u"средний"_s), folderOf(leaf, u"лист"_s)};
    const QString otherFolder = folderOf(other, u"другой"_s);

    // Each step notes whether the deleted project is still in the file at that moment.
    QStringList steps;
    auto stillStored = [&] { return storedTree().contains(u"Корень"_s) ? u" (в файле)"_s : u" (удалён)"_s; };
    const QMetaObject::Connection announced = QObject::connect(
        &ProjectStoreNotifier::shared(), &ProjectStoreNotifier::willDelete, [&](const QList<QUuid> &ids) {
            steps.append(u"willDelete "_s + QString::number(ids.size()) + stillStored());
        });
    const QMetaObject::Connection saved = QObject::connect(&archive.context(), &ModelContext::didSave,
                                                           [&] { steps.append(u"save"_s); });
    QSet<QUuid> reported;
    ProjectActions::deleteProject(root, ProjectStore::DeleteStrategy::withSubtree, archive.context(),
                                  [&](const QSet<QUuid> &ids) {
                                      reported = ids;
                                      steps.append(u"onDeleted"_s + stillStored());
                                  });
    QObject::disconnect(announced);
    QObject::disconnect(saved);

    EXPECT_EQ(steps, (QStringList{u"willDelete 4 (в файле)"_s, u"onDeleted (в файле)"_s, u"save"_s}));
    EXPECT_EQ(reported, (QSet<QUuid>{root.id(), middle.id(), leaf.id(), bare.id()}));
    for (const QString &folder : doomed)
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    EXPECT_TRUE(QFileInfo(otherFolder).isDir());
    EXPECT_EQ(storedTree(), QStringList{u"Другой"_s});
}

TEST_F(ProjectActionsTest, AFailedDeletionSaveIsTakenBackReportedAndTouchesNoFile)
{
    const Project root = archive.project(u"Корень"_s);
    const Project child = archive.project(u"Ребёнок"_s, root);
    archive.context().save();
    const QStringList folders{folderOf(root, u"корень"_s), folderOf(child, u"ребёнок"_s)};
    const QSet<QUuid> expanded{root.id(), child.id()};
    ProjectViewState::save(expanded, ProjectViewState::Key::expanded, AppSettings::store());
    ProjectViewState::save({child.id()}, ProjectViewState::Key::ownOnly, AppSettings::store());
    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE DELETE ON ZPROJECT BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));

    QSet<QUuid> reported;
    // The store's own line about the failed write may come too; the deletion writes one of its own.
    const QStringList lines = testing::logLinesDuring([&] {
        ProjectActions::deleteProject(root, ProjectStore::DeleteStrategy::withSubtree, archive.context(),
                                      [&](const QSet<QUuid> &ids) { reported = ids; });
    }).filter(QRegularExpression(u"^\\[Sayloom\\]"_s));

    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith(u"[Sayloom] удаление проекта: save не прошёл ("_s)) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().endsWith(u") — материалы на диске не трогаем"_s)) << lines.first().toStdString();
    EXPECT_EQ(reported, (QSet<QUuid>{root.id(), child.id()}));
    for (const QString &folder : folders)
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    ASSERT_TRUE(StoreHealth::shared().failure());
    EXPECT_EQ(StoreHealth::shared().failure()->what, u"удаление проекта"_s);
    EXPECT_EQ(StoreHealth::shared().failure()->count, 1);

    // Nothing is left pending for a later save to write behind the folders' back.
    EXPECT_FALSE(archive.context().hasChanges());
    EXPECT_EQ(archive.context().fetchCount<Project>(), 2);
    EXPECT_EQ(ProjectViewState::load(ProjectViewState::Key::expanded, AppSettings::store()), expanded);
    EXPECT_EQ(ProjectViewState::load(ProjectViewState::Key::ownOnly, AppSettings::store()), QSet<QUuid>{child.id()});
    ASSERT_TRUE(archive.runSql(u"DROP TRIGGER refuse;"_s));
    Project later = archive.project(u"Позже"_s);
    archive.context().save();
    EXPECT_EQ(storedTree(), (QStringList{u"Корень"_s, u"Позже"_s, u"Ребёнок<Корень"_s}));
    for (const QString &folder : folders)
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
}

TEST_F(ProjectActionsTest, AnEarlierEditIsWrittenBeforeTheDeletionSoAFailureTakesBackOnlyTheDeletion)
{
    Project kept = archive.project(u"Оставленный"_s);
    const Project doomed = archive.project(u"Удаляемый"_s);
    archive.context().save();
    const QString folder = folderOf(doomed, u"материал"_s);
    ProjectStore::rename(kept, u"Переименованный"_s);
    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE DELETE ON ZPROJECT BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));

    const QStringList lines = testing::logLinesDuring([&] {
        ProjectActions::deleteProject(doomed, ProjectStore::DeleteStrategy::reparentChildren, archive.context(), {});
    }).filter(QRegularExpression(u"^\\[Sayloom\\]"_s));
    EXPECT_EQ(lines.size(), 1);
    EXPECT_EQ(kept.name(), u"Переименованный"_s);
    EXPECT_EQ(storedTree(), (QStringList{u"Переименованный"_s, u"Удаляемый"_s}));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(archive.context().hasChanges());
}

TEST_F(ProjectActionsTest, AProjectWithoutMaterialsIsDeletedWithoutFileWork)
{
    const Project project = archive.project(u"Пустой"_s);
    archive.context().save();
    const QString attachments = data.path() + u"/Attachments"_s;
    ProjectActions::deleteProject(project, ProjectStore::DeleteStrategy::withSubtree, archive.context(), {});
    EXPECT_TRUE(storedTree().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(attachments));
}

} // namespace
} // namespace sayloom
