#include "ProjectTestSupport.h"

#include "projects/ProjectStore.h"
#include "projects/ProjectViewState.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

std::optional<Project> storedProject(ModelContainer &container, const QUuid &id)
{
    FetchDescriptor<Project> descriptor;
    descriptor.predicate = Predicate::equal(u"id"_s, Value(id));
    QList<Project> found = container.mainContext().fetch(descriptor);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QList<QUuid> idsOf(const QList<Meeting> &meetings)
{
    QList<QUuid> ids;
    for (const Meeting &meeting : meetings)
        ids.append(meeting.id());
    return ids;
}

// Records the ids of every announced deletion while it lives.
struct DeletionListener {
    DeletionListener()
    {
        connection = QObject::connect(&ProjectStoreNotifier::shared(), &ProjectStoreNotifier::willDelete,
                                      [this](const QList<QUuid> &ids) { announced.append(ids); });
    }
    ~DeletionListener() { QObject::disconnect(connection); }
    QList<QList<QUuid>> announced;
    QMetaObject::Connection connection;
};

} // namespace

TEST(ProjectStore, CreateNumbersAfterTopLevelProjects)
{
    ArchiveFixture archive;
    std::optional<Project> first = ProjectStore::createProject(u" \n Первый\n "_s, archive.context());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name(), u"Первый"_s);
    EXPECT_EQ(first->sortIndex(), 0);
    EXPECT_EQ(first->colorIndex(), -1);
    EXPECT_FALSE(first->parentProjectID());
    first->setSortIndex(4);
    Project seven = archive.project(u"Семь"_s, std::nullopt, 7);
    archive.project(u"Ноль"_s, std::nullopt, 0);
    archive.project(u"Вложенный"_s, seven, 50);   // not a sibling
    std::optional<Project> next = ProjectStore::createProject(u"Следующий"_s, archive.context());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->sortIndex(), 8);

    EXPECT_FALSE(ProjectStore::createProject(u"  \n\t "_s, archive.context()));
    EXPECT_EQ(archive.context().fetchCount<Project>(), 5);

    archive.context().save();
    auto reopened = archive.openAgain();
    std::optional<Project> stored = storedProject(*reopened, next->id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name(), u"Следующий"_s);
    EXPECT_EQ(stored->sortIndex(), 8);
}

TEST(ProjectStore, RenameAndFields)
{
    ArchiveFixture archive;
    Project project = archive.project(u"Старое"_s);
    ProjectStore::rename(project, u" \n "_s);
    EXPECT_EQ(project.name(), u"Старое"_s);
    ProjectStore::rename(project, u"  Новое\n"_s);
    EXPECT_EQ(project.name(), u"Новое"_s);
    ProjectStore::setColorIndex(project, 5);
    ProjectStore::setNote(project, u"  заметка  "_s);
    ProjectStore::setStatus(project, Project::Status::paused);
    archive.context().save();
    auto reopened = archive.openAgain();
    std::optional<Project> stored = storedProject(*reopened, project.id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name(), u"Новое"_s);
    EXPECT_EQ(stored->colorIndex(), 5);
    EXPECT_EQ(stored->note(), u"  заметка  "_s);
    EXPECT_EQ(stored->statusRaw(), u"paused"_s);
}

TEST(ProjectStore, Moves)
{
    ArchiveFixture archive;
    Project a = archive.project(u"A"_s, std::nullopt, 0);
    Project b = archive.project(u"B"_s, std::nullopt, 1);
    Project c = archive.project(u"C"_s, std::nullopt, 2);
    Project a1 = archive.project(u"A1"_s, a, 0);
    Project a2 = archive.project(u"A2"_s, a, 3);
    Project a3 = archive.project(u"A3"_s, a, 5);
    Project a11 = archive.project(u"A11"_s, a1, 0);
    Project b1 = archive.project(u"B1"_s, b, 0);
    ModelContext &context = archive.context();

    EXPECT_FALSE(ProjectStore::move(a1, a.id(), context));   // the parent it has
    EXPECT_EQ(a1.sortIndex(), 0);
    EXPECT_FALSE(ProjectStore::move(a, a1.id(), context));   // into its own child
    EXPECT_FALSE(ProjectStore::move(a, a.id(), context));
    EXPECT_FALSE(ProjectStore::move(a, QUuid::createUuid(), context));
    EXPECT_FALSE(ProjectStore::move(a, b.id(), context));    // three levels would reach level 4
    EXPECT_TRUE(ProjectStore::move(c, b1.id(), context));    // a leaf under level 2
    EXPECT_EQ(c.parentProjectID(), b1.id());
    EXPECT_EQ(c.sortIndex(), 0);

    // To the top level: after the largest top-level index; the siblings left behind keep theirs.
    EXPECT_TRUE(ProjectStore::move(a2, std::nullopt, context));
    EXPECT_FALSE(a2.parentProjectID());
    EXPECT_EQ(a2.sortIndex(), 2);
    EXPECT_EQ(a1.sortIndex(), 0);
    EXPECT_EQ(a3.sortIndex(), 5);
    EXPECT_EQ(a11.parentProjectID(), a1.id());

    archive.context().save();
    auto reopened = archive.openAgain();
    EXPECT_EQ(storedProject(*reopened, c.id())->parentProjectID(), b1.id());
    EXPECT_FALSE(storedProject(*reopened, a2.id())->parentProjectID());
}

TEST(ProjectStore, ReorderRenumbersTheSiblingList)
{
    ArchiveFixture archive;
    Project w = archive.project(u"W"_s, std::nullopt, 0);
    Project x = archive.project(u"X"_s, std::nullopt, 3, 1'700'000'000);
    Project y = archive.project(u"Y"_s, std::nullopt, 3, 1'700'000'100);
    Project z = archive.project(u"Z"_s, std::nullopt, 9);
    QList<Project> all = archive.context().fetch<Project>();

    EXPECT_FALSE(ProjectStore::reorder(w, ProjectStore::Placement::after, w, all));
    EXPECT_FALSE(ProjectStore::reorder(w, ProjectStore::Placement::after, x, {x, y, z}));   // not in the list

    // W after Y: X, Y, W, Z numbered 0…3.
    EXPECT_TRUE(ProjectStore::reorder(w, ProjectStore::Placement::after, y, all));
    EXPECT_EQ((QList<qint64>{x.sortIndex(), y.sortIndex(), w.sortIndex(), z.sortIndex()}), (QList<qint64>{0, 1, 2, 3}));
    // After the last: the highest position; before the first: 0.
    EXPECT_TRUE(ProjectStore::reorder(x, ProjectStore::Placement::after, z, all));
    EXPECT_EQ(x.sortIndex(), 3);
    EXPECT_TRUE(ProjectStore::reorder(z, ProjectStore::Placement::before, y, all));
    EXPECT_EQ(z.sortIndex(), 0);
    EXPECT_EQ((QList<qint64>{z.sortIndex(), y.sortIndex(), w.sortIndex(), x.sortIndex()}), (QList<qint64>{0, 1, 2, 3}));
}

TEST(ProjectStore, ReorderAcrossParents)
{
    ArchiveFixture archive;
    Project a = archive.project(u"A"_s, std::nullopt, 0);
    Project b = archive.project(u"B"_s, std::nullopt, 1);
    Project a1 = archive.project(u"A1"_s, a, 4);
    Project a2 = archive.project(u"A2"_s, a, 8);
    Project b1 = archive.project(u"B1"_s, b, 0);
    Project b11 = archive.project(u"B11"_s, b1, 0);
    Project lone = archive.project(u"L"_s, std::nullopt, 2);
    QList<Project> all = archive.context().fetch<Project>();

    // Next to its own descendant: the move into its own subtree is refused.
    EXPECT_FALSE(ProjectStore::reorder(b, ProjectStore::Placement::before, b11, all));
    // A project with two levels next to a level-3 project would reach level 4.
    EXPECT_FALSE(ProjectStore::reorder(b1, ProjectStore::Placement::after, b11, all));
    EXPECT_EQ(b1.parentProjectID(), b.id());

    // L before A2: it joins A's children, which alone are renumbered.
    EXPECT_TRUE(ProjectStore::reorder(lone, ProjectStore::Placement::before, a2, all));
    EXPECT_EQ(lone.parentProjectID(), a.id());
    EXPECT_EQ((QList<qint64>{a1.sortIndex(), lone.sortIndex(), a2.sortIndex()}), (QList<qint64>{0, 1, 2}));
    EXPECT_EQ(a.sortIndex(), 0);
    EXPECT_EQ(b.sortIndex(), 1);
    EXPECT_EQ(b1.sortIndex(), 0);
}

TEST(ProjectStore, DeleteLeafWithEitherStrategy)
{
    for (auto strategy : {ProjectStore::DeleteStrategy::reparentChildren, ProjectStore::DeleteStrategy::withSubtree}) {
        AppSettings::StoreOverride settings;
        ArchiveFixture archive;
        Project parent = archive.project(u"Родитель"_s);
        Project leaf = archive.project(u"Лист"_s, parent);
        DeletionListener listener;
        EXPECT_EQ(ProjectStore::deleteProject(leaf, strategy, archive.context()), QList<QUuid>{leaf.id()});
        EXPECT_EQ(listener.announced, QList<QList<QUuid>>{{leaf.id()}});
        archive.context().save();
        EXPECT_EQ(archive.context().fetchCount<Project>(), 1);
    }
}

TEST(ProjectStore, DeleteMovesChildrenUp)
{
    AppSettings::StoreOverride settings;
    ArchiveFixture archive;
    Project root = archive.project(u"Корень"_s);
    archive.project(u"Брат"_s, root, 0);
    Project b = archive.project(u"B"_s, root, 1);
    archive.project(u"Сестра"_s, root, 5);
    Project c = archive.project(u"C"_s, b, 0);
    Project d = archive.project(u"D"_s, b, 3);
    Project cc = archive.project(u"CC"_s, c, 0);
    Project dd = archive.project(u"DD"_s, d, 0);
    archive.context().save();

    DeletionListener listener;
    EXPECT_EQ(ProjectStore::deleteProject(b, ProjectStore::DeleteStrategy::reparentChildren, archive.context()), QList<QUuid>{b.id()});
    EXPECT_EQ(listener.announced, QList<QList<QUuid>>{{b.id()}});
    archive.context().save();

    auto reopened = archive.openAgain();
    EXPECT_FALSE(storedProject(*reopened, b.id()));
    EXPECT_EQ(storedProject(*reopened, c.id())->parentProjectID(), root.id());
    EXPECT_EQ(storedProject(*reopened, c.id())->sortIndex(), 6);
    EXPECT_EQ(storedProject(*reopened, d.id())->parentProjectID(), root.id());
    EXPECT_EQ(storedProject(*reopened, d.id())->sortIndex(), 7);
    EXPECT_EQ(storedProject(*reopened, cc.id())->parentProjectID(), c.id());
    EXPECT_EQ(storedProject(*reopened, dd.id())->parentProjectID(), d.id());
}

TEST(ProjectStore, DeleteTopLevelProjectMovesChildrenToTheTop)
{
    AppSettings::StoreOverride settings;
    ArchiveFixture archive;
    archive.project(u"Другой"_s, std::nullopt, 4);
    Project top = archive.project(u"Верх"_s, std::nullopt, 2);
    Project child = archive.project(u"Ребёнок"_s, top, 0);
    ProjectStore::deleteProject(top, ProjectStore::DeleteStrategy::reparentChildren, archive.context());
    EXPECT_FALSE(child.parentProjectID());
    EXPECT_EQ(child.sortIndex(), 5);
}

TEST(ProjectStore, DeleteWithSubtreeKeepsMeetingsAndForgetsOutlineState)
{
    AppSettings::StoreOverride settings;
    ArchiveFixture archive;
    Project a = archive.project(u"A"_s);
    Project a2 = archive.project(u"A2"_s, a, 2);
    Project a1 = archive.project(u"A1"_s, a, 1);
    Project a11 = archive.project(u"A11"_s, a1, 0);
    Project other = archive.project(u"Другой"_s, std::nullopt, 1);
    Meeting meeting = archive.meeting(u"Встреча"_s, 1'700'000'000);
    ProjectStore::addMeeting(meeting, a11);
    ProjectStore::addMeeting(meeting, other);
    archive.context().save();
    ProjectViewState::save({a.id(), a1.id(), other.id()}, ProjectViewState::Key::expanded, settings.store());
    ProjectViewState::save({other.id()}, ProjectViewState::Key::ownOnly, settings.store());
    const QVariant ownOnlyBefore = settings.store().object(u"sayloom.projects.ownOnly"_s);

    const QList<QUuid> expected = {a.id(), a1.id(), a11.id(), a2.id()};
    EXPECT_EQ(ProjectStore::subtreeIDs(a, true, archive.context().fetch<Project>()), expected);
    DeletionListener listener;
    EXPECT_EQ(ProjectStore::deleteProject(a, ProjectStore::DeleteStrategy::withSubtree, archive.context()), expected);
    EXPECT_EQ(listener.announced, QList<QList<QUuid>>{expected});
    EXPECT_EQ(ProjectViewState::load(ProjectViewState::Key::expanded, settings.store()), QSet<QUuid>{other.id()});
    EXPECT_EQ(settings.store().object(u"sayloom.projects.ownOnly"_s), ownOnlyBefore);
    archive.context().save();

    auto reopened = archive.openAgain();
    EXPECT_EQ(reopened->mainContext().fetchCount<Project>(), 1);
    QList<Meeting> meetings = reopened->mainContext().fetch<Meeting>();
    ASSERT_EQ(meetings.size(), 1);
    ASSERT_EQ(meetings.first().projects().size(), 1);
    EXPECT_EQ(meetings.first().projects().first().id(), other.id());
}

TEST(ProjectStore, SubtreeIDsOfAMissingProject)
{
    Project missing(QUuid::createUuid(), u"Нет"_s);
    EXPECT_EQ(ProjectStore::subtreeIDs(missing, false, {}), QList<QUuid>{missing.id()});
    EXPECT_TRUE(ProjectStore::subtreeIDs(missing, true, {}).isEmpty());
}

// A deletion whose project list cannot be read deletes nothing, so it must not announce or forget
// anything either: callers remove the attachment files of the ids it returns.
TEST(ProjectStore, DeleteAfterFailedFetchAnnouncesNothing)
{
    for (auto strategy : {ProjectStore::DeleteStrategy::reparentChildren, ProjectStore::DeleteStrategy::withSubtree}) {
        AppSettings::StoreOverride settings;
        ArchiveFixture archive;
        Project project = archive.project(u"Проект"_s);
        archive.context().save();
        ProjectViewState::save({project.id()}, ProjectViewState::Key::expanded, settings.store());
        ASSERT_TRUE(archive.runSql(u"ALTER TABLE ZPROJECT RENAME TO ZGONE"_s));

        DeletionListener listener;
        EXPECT_TRUE(ProjectStore::deleteProject(project, strategy, archive.context()).isEmpty());
        EXPECT_TRUE(listener.announced.isEmpty());
        EXPECT_EQ(ProjectViewState::load(ProjectViewState::Key::expanded, settings.store()), QSet<QUuid>{project.id()});
        EXPECT_FALSE(archive.context().hasChanges());
        // A move then finds no projects and is refused.
        EXPECT_FALSE(ProjectStore::move(project, std::nullopt, archive.context()));
    }
}

TEST(ProjectStore, MeetingMembership)
{
    ArchiveFixture archive;
    Project project = archive.project(u"Проект"_s);
    Meeting meeting = archive.meeting(u"Встреча"_s, 1'700'000'000);
    Meeting other = archive.meeting(u"Другая"_s, 1'700'000'100);

    ProjectStore::addMeeting(meeting, project);
    ProjectStore::addMeeting(meeting, project);
    EXPECT_EQ(project.meetings().size(), 1);
    EXPECT_TRUE(ProjectStore::hasMeeting(meeting, project));
    ProjectStore::toggleMeeting(other, project);
    ProjectStore::toggleMeeting(other, project);
    EXPECT_FALSE(ProjectStore::hasMeeting(other, project));
    ProjectStore::removeMeeting(other, project);   // not filed: harmless
    EXPECT_EQ(idsOf(project.meetings()), QList<QUuid>{meeting.id()});

    ProjectStore::addMeeting(other, project);
    archive.context().save();
    auto reopened = archive.openAgain();
    std::optional<Project> stored = storedProject(*reopened, project.id());
    ASSERT_TRUE(stored);
    QList<QUuid> storedIDs = idsOf(stored->meetings());
    std::sort(storedIDs.begin(), storedIDs.end());
    QList<QUuid> expected = {meeting.id(), other.id()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(storedIDs, expected);

    ProjectStore::removeMeeting(meeting, project);
    EXPECT_FALSE(ProjectStore::hasMeeting(meeting, project));
    EXPECT_TRUE(ProjectStore::hasMeeting(other, project));
}

TEST(ProjectStore, RemoveDropsEveryEntryOfTheMeeting)
{
    // Detached records keep a list as it was written, duplicates included.
    Project project(QUuid::createUuid(), u"Проект"_s);
    Meeting meeting(QUuid::createUuid(), u"Встреча"_s, Date(1));
    Meeting copy(meeting.id(), u"Копия"_s, Date(2));
    Meeting other(QUuid::createUuid(), u"Другая"_s, Date(3));
    project.setMeetings({meeting, other, copy});
    ProjectStore::removeMeeting(meeting, project);
    EXPECT_EQ(idsOf(project.meetings()), QList<QUuid>{other.id()});
}

TEST(ProjectStore, SubtreeMeetings)
{
    ArchiveFixture archive;
    Project root = archive.project(u"Корень"_s);
    Project a = archive.project(u"A"_s, root, 0);
    Project sibling = archive.project(u"Сосед"_s, root, 1);
    Project a1 = archive.project(u"A1"_s, a, 0);
    Meeting inRoot = archive.meeting(u"корень"_s, 500);
    Meeting inA = archive.meeting(u"A"_s, 300);
    Meeting inBoth = archive.meeting(u"обе"_s, 300);
    Meeting inGrandchild = archive.meeting(u"внук"_s, 400);
    Meeting inSibling = archive.meeting(u"сосед"_s, 600);
    ProjectStore::addMeeting(inRoot, root);
    ProjectStore::addMeeting(inA, a);
    ProjectStore::addMeeting(inBoth, a);
    ProjectStore::addMeeting(inBoth, a1);
    ProjectStore::addMeeting(inGrandchild, a1);
    ProjectStore::addMeeting(inSibling, sibling);
    archive.context().save();

    // Newest first; the two meetings at 300 keep the order of A's list.
    EXPECT_EQ(idsOf(ProjectStore::meetingsInSubtree(a, archive.context())), (QList<QUuid>{inGrandchild.id(), inA.id(), inBoth.id()}));
    EXPECT_EQ(ProjectStore::meetingsInSubtree(root, archive.context()).size(), 5);
    EXPECT_TRUE(ProjectStore::meetingsInSubtree(QUuid::createUuid(), archive.context().fetch<Project>()).isEmpty());

    // A meeting that left its context is not gathered.
    Project detached(QUuid::createUuid(), u"Вне"_s);
    detached.setMeetings({Meeting(QUuid::createUuid(), u"вне"_s, Date(1))});
    EXPECT_TRUE(ProjectStore::meetingsInSubtree(detached.id(), {detached}).isEmpty());
}
