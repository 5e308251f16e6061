#include "MaterialsStoreTest.h"

#include "attachments/ProjectMaterials.h"
#include "foundation/UuidText.h"
#include "store/FetchDescriptor.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Owner = AttachmentStore::Owner;

class ProjectMaterialsTest : public testing::MaterialsStoreTest {
protected:
    QList<Project> allProjects() { return archive.context().fetch(FetchDescriptor<Project>()); }


    static QStringList shape(const QList<ProjectMaterialGroup> &groups)
    {
        QStringList lines;
        for (const ProjectMaterialGroup &group : groups) {
            QStringList names;
            for (const Attachment &item : group.items)
                names.append(item.name());
            lines.append(group.projectName + u": "_s + names.join(u", "_s));
        }
        return lines;
    }
};

TEST_F(ProjectMaterialsTest, AMeetingInheritsFromItsProjectsAndTheirParentsOnceEach)
{
    const Project parent = archive.project(u"Альфа"_s);
    const Project child = archive.project(u"Бета"_s, parent);
    const Project zeta = archive.project(u"Zeta"_s);
    archive.context().save();
    const Meeting meeting = meetingIn({child, parent, zeta});
    note(Owner(parent), u"Старая"_s);
    note(Owner(parent), u"Новая"_s);
    note(Owner(zeta), u"Латинская"_s);
    // Only the parent and Zeta have materials: the child gives no group; plain string order puts
    // Latin before Cyrillic; the parent comes once although two of the meeting's projects lead to it.
    EXPECT_EQ(shape(ProjectMaterialsSnapshot::makeGroups(meeting, allProjects())),
              (QStringList{u"Zeta: Латинская"_s, u"Альфа: Новая, Старая"_s}));
    note(Owner(child), u"Детская"_s);
    EXPECT_EQ(shape(ProjectMaterialsSnapshot::makeGroups(meeting, allProjects())),
              (QStringList{u"Zeta: Латинская"_s, u"Альфа: Новая, Старая"_s, u"Бета: Детская"_s}));
    EXPECT_TRUE(ProjectMaterialsSnapshot::makeGroups(meetingIn({}), allProjects()).isEmpty());
}

TEST_F(ProjectMaterialsTest, SnapshotsCompareProjectsNamesAndMaterialIds)
{
    const Project project = archive.project(u"Альфа"_s);
    archive.context().save();
    const Attachment first = note(Owner(project), u"Первая"_s);
    const Attachment second = note(Owner(project), u"Вторая"_s);
    const QUuid meeting = QUuid::createUuid();
    const ProjectMaterialsSnapshot base{meeting, {{project.id(), u"Альфа"_s, {second, first}}}};
    struct Case {
        const char *what;
        ProjectMaterialsSnapshot other;
        bool equal;
    };
    const Case cases[] = {
        {"same", ProjectMaterialsSnapshot{meeting, {{project.id(), u"Альфа"_s, {second, first}}}}, true},
        {"other meeting", ProjectMaterialsSnapshot{QUuid::createUuid(), {{project.id(), u"Альфа"_s, {second, first}}}}, false},
        {"no meeting", ProjectMaterialsSnapshot{std::nullopt, {{project.id(), u"Альфа"_s, {second, first}}}}, false},
        {"other name", ProjectMaterialsSnapshot{meeting, {{project.id(), u"Альфа-2"_s, {second, first}}}}, false},
        {"other order", ProjectMaterialsSnapshot{meeting, {{project.id(), u"Альфа"_s, {first, second}}}}, false},
        {"one less", ProjectMaterialsSnapshot{meeting, {{project.id(), u"Альфа"_s, {second}}}}, false},
        {"no groups", ProjectMaterialsSnapshot{meeting, {}}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(base == c.other, c.equal) << c.what;
    EXPECT_EQ(ProjectMaterialsSnapshot(), ProjectMaterialsSnapshot());
}

TEST_F(ProjectMaterialsTest, ARefreshWritesOnlyWhatChanged)
{
    const Project parent = archive.project(u"Альфа"_s);
    const Project child = archive.project(u"Бета"_s, parent);
    archive.context().save();
    Meeting meeting = meetingIn({child});
    ProjectMaterialsSnapshot shown;
    // Nothing inherited before or after: nothing to write.
    EXPECT_EQ(ProjectMaterialsSnapshot::refreshed(shown, meeting, allProjects()), std::nullopt);

    Attachment only = note(Owner(parent), u"Единственная"_s);
    auto next = ProjectMaterialsSnapshot::refreshed(shown, meeting, allProjects());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->meetingID, meeting.id());
    EXPECT_EQ(shape(next->groups), QStringList{u"Альфа: Единственная"_s});
    shown = *next;

    // A new name is read live by the row: the snapshot stays.
    AttachmentStore::rename(only, u"Переименованная"_s, archive.context());
    EXPECT_EQ(ProjectMaterialsSnapshot::refreshed(shown, meeting, allProjects()), std::nullopt);

    // The project's only material deleted: the group goes at the next refresh.
    AttachmentStore::remove(only, archive.context());
    next = ProjectMaterialsSnapshot::refreshed(shown, meeting, allProjects());
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->groups.isEmpty());
    shown = *next;

    note(Owner(parent), u"Ещё"_s);
    archive.context().remove(meeting);
    archive.context().save();
    EXPECT_EQ(ProjectMaterialsSnapshot::refreshed(shown, meeting, allProjects()), std::nullopt);
}

TEST_F(ProjectMaterialsTest, TheKeyFollowsTheMeetingsProjectsAndTheRevision)
{
    const Project a = archive.project(u"А"_s);
    const Project b = archive.project(u"Б"_s);
    const Project c = archive.project(u"В"_s);
    archive.context().save();
    Meeting meeting = meetingIn({b, a});
    const ProjectMaterialsKey key = ProjectMaterialsKey::of(meeting, 3);
    QStringList texts;
    for (const QUuid &id : key.projectIDs)
        texts.append(uuidText(id));
    EXPECT_EQ(key.projectIDs.size(), 2);
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));

    meeting.setProjects({a, b});
    EXPECT_EQ(ProjectMaterialsKey::of(meeting, 3), key);
    EXPECT_EQ(qHash(ProjectMaterialsKey::of(meeting, 3)), qHash(key));
    EXPECT_NE(ProjectMaterialsKey::of(meeting, 4), key);
    meeting.setProjects({a, b, c});
    EXPECT_NE(ProjectMaterialsKey::of(meeting, 3), key);
    archive.context().remove(c);
    archive.context().save();
    EXPECT_EQ(ProjectMaterialsKey::of(meeting, 3), key);
}

TEST_F(ProjectMaterialsTest, OnlySavesOfMaterialsOrProjectsGrowTheRevision)
{
    const Project project = archive.project(u"Альфа"_s);
    archive.context().save();
    const Meeting inProject = meetingIn({project});
    const Meeting alone = meetingIn({});
    const auto touching = [](QSet<QString> entities) { return std::optional(SaveSignal::Summary{std::move(entities), {}}); };
    struct Case {
        const char *what;
        const Meeting &meeting;
        std::optional<SaveSignal::Summary> summary;
        bool grows;
    };
    const Case cases[] = {
        {"material", inProject, touching({u"Attachment"_s}), true},
        {"project", inProject, touching({u"Project"_s, u"Meeting"_s}), true},
        {"speaker only", inProject, touching({u"Speaker"_s}), false},
        {"cannot tell", inProject, std::nullopt, true},
        {"no projects", alone, touching({u"Attachment"_s}), false},
        {"no projects, cannot tell", alone, std::nullopt, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProjectMaterialsKey::growsRevision(c.meeting, c.summary), c.grows) << c.what;
}

} // namespace
} // namespace sayloom
