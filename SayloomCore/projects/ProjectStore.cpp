#include "projects/ProjectStore.h"

#include "foundation/Log.h"
#include "projects/ProjectViewState.h"
#include "records/Meeting.h"
#include "settings/AppSettings.h"
#include "store/ModelContext.h"

#include <algorithm>

namespace sayloom {

ProjectStoreNotifier &ProjectStoreNotifier::shared()
{
    static ProjectStoreNotifier notifier;
    return notifier;
}

namespace ProjectStore {

namespace {

// All projects of the context, or none when they cannot be read.
std::optional<QList<Project>> fetchAllProjects(ModelContext &context)
{
    try {
        return context.fetch<Project>();
    } catch (const Error &error) {
        Log::write(u"ProjectStore", QString(QStringLiteral("Проекты не прочитаны: ") + error.message()));
        return std::nullopt;
    }
}

// The first record of each id.
QHash<QUuid, Project> projectsByID(const QList<Project> &projects)
{
    QHash<QUuid, Project> byID;
    for (const Project &project : projects) {
        if (!byID.contains(project.id()))
            byID.insert(project.id(), project);
    }
    return byID;
}

// The parent as far as the tree knows it: the last node of the path, none for an empty path.
std::optional<QUuid> knownParent(const ProjectTree &tree, const QUuid &id)
{
    QList<ProjectTree::Node> ancestors = tree.path(id);
    if (ancestors.isEmpty())
        return std::nullopt;
    return ancestors.last().id;
}

} // namespace

std::optional<Project> createProject(const QString &name, ModelContext &context)
{
    QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    Project project(QUuid::createUuid(), trimmed, -1, Date::now());
    ProjectTree tree(fetchAllProjects(context).value_or(QList<Project>()));
    project.setSortIndex(nextSortIndex(std::nullopt, tree));
    context.insert(project);
    return project;
}

void rename(Project &project, const QString &name)
{
    QString trimmed = name.trimmed();
    if (!trimmed.isEmpty())
        project.setName(trimmed);
}

void setColorIndex(Project &project, qint64 colorIndex) { project.setColorIndex(colorIndex); }
void setNote(Project &project, const QString &note) { project.setNote(note); }
void setStatus(Project &project, Project::Status status) { project.setStatus(status); }

qint64 nextSortIndex(const std::optional<QUuid> &parent, const ProjectTree &tree)
{
    const QList<ProjectTree::Node> siblings = tree.children(parent);
    if (siblings.isEmpty())
        return 0;
    qint64 largest = siblings.first().sortIndex;
    for (const ProjectTree::Node &sibling : siblings)
        largest = std::max(largest, sibling.sortIndex);
    return largest + 1;
}

bool move(Project &project, const std::optional<QUuid> &newParent, const ProjectTree &tree)
{
    if (!tree.canMove(project.id(), newParent))
        return false;
    project.setParentProjectID(newParent);
    project.setSortIndex(nextSortIndex(newParent, tree));
    return true;
}

bool move(Project &project, const std::optional<QUuid> &newParent, ModelContext &context)
{
    ProjectTree tree(fetchAllProjects(context).value_or(QList<Project>()));
    return move(project, newParent, tree);
}

bool reorder(Project &project, Placement placement, const Project &target, const QList<Project> &projects)
{
    const QUuid id = project.id();
    if (id == target.id())
        return false;
    if (std::none_of(projects.cbegin(), projects.cend(), [&](const Project &p) { return p.id() == id; }))
        return false;
    ProjectTree tree(projects);
    std::optional<QUuid> targetParent = knownParent(tree, target.id());
    if (knownParent(tree, id) != targetParent && !tree.canMove(id, targetParent))
        return false;
    QList<QUuid> siblings;
    for (const ProjectTree::Node &sibling : tree.children(targetParent)) {
        if (sibling.id != id)
            siblings.append(sibling.id);
    }
    qsizetype targetIndex = siblings.indexOf(target.id());
    if (targetIndex < 0)
        return false;
    siblings.insert(placement == Placement::before ? targetIndex : targetIndex + 1, id);
    project.setParentProjectID(targetParent);
    const QHash<QUuid, Project> byID = projectsByID(projects);
    for (qsizetype position = 0; position < siblings.size(); ++position) {
        auto found = byID.constFind(siblings[position]);
        if (found == byID.constEnd())
            continue;
        Project sibling = *found;
        sibling.setSortIndex(position);
    }
    return true;
}

QList<QUuid> subtreeIDs(const Project &project, bool includeSubprojects, const QList<Project> &projects)
{
    if (!includeSubprojects)
        return {project.id()};
    return ProjectTree(projects).subtreeIDs(project.id());
}

QList<QUuid> deleteProject(const Project &project, DeleteStrategy strategy, ModelContext &context)
{
    // Without the list of projects nothing can be deleted, so nothing is announced either: callers
    // would otherwise remove the files of projects that still exist.
    std::optional<QList<Project>> fetched = fetchAllProjects(context);
    if (!fetched)
        return {};
    const QList<Project> &projects = *fetched;
    const QList<QUuid> ids = subtreeIDs(project, strategy == DeleteStrategy::withSubtree, projects);
    const QSet<QUuid> idSet(ids.cbegin(), ids.cend());

    QSet<QUuid> present;
    for (const Project &candidate : projects) {
        if (idSet.contains(candidate.id()))
            present.insert(candidate.id());
    }
    QList<QUuid> deleted;
    for (const QUuid &id : ids) {
        if (present.contains(id))
            deleted.append(id);
    }
    if (deleted.isEmpty())
        return {};

    if (strategy == DeleteStrategy::reparentChildren) {
        const std::optional<QUuid> newParent = project.parentProjectID();
        ProjectTree tree(projects);
        qint64 next = nextSortIndex(newParent, tree);
        const QHash<QUuid, Project> byID = projectsByID(projects);
        for (const ProjectTree::Node &child : tree.children(project.id())) {
            auto found = byID.constFind(child.id);
            if (found != byID.constEnd()) {
                Project record = *found;
                record.setParentProjectID(newParent);
                record.setSortIndex(next);
            }
            ++next;
        }
    }

    Q_EMIT ProjectStoreNotifier::shared().willDelete(deleted);
    ProjectViewState::forget(QSet<QUuid>(deleted.cbegin(), deleted.cend()), AppSettings::store());
    for (const Project &candidate : projects) {
        if (present.contains(candidate.id()))
            context.remove(candidate);
    }
    return deleted;
}

bool hasMeeting(const Meeting &meeting, const Project &project)
{
    const QUuid id = meeting.id();
    const QList<Meeting> filed = project.meetings();
    return std::any_of(filed.cbegin(), filed.cend(), [&](const Meeting &m) { return m.id() == id; });
}

void addMeeting(const Meeting &meeting, Project &project)
{
    if (hasMeeting(meeting, project))
        return;
    QList<Meeting> filed = project.meetings();
    filed.append(meeting);
    project.setMeetings(filed);
}

void removeMeeting(const Meeting &meeting, Project &project)
{
    const QUuid id = meeting.id();
    QList<Meeting> filed = project.meetings();
    filed.removeIf([&](const Meeting &m) { return m.id() == id; });
    project.setMeetings(filed);
}

void toggleMeeting(const Meeting &meeting, Project &project)
{
    if (hasMeeting(meeting, project))
        removeMeeting(meeting, project);
    else
        addMeeting(meeting, project);
}

QList<Meeting> meetingsInSubtree(const QUuid &projectID, const QList<Project> &projects)
{
    const QList<QUuid> subtree = ProjectTree(projects).subtreeIDs(projectID);
    const QSet<QUuid> scope(subtree.cbegin(), subtree.cend());
    QList<Meeting> gathered;
    QSet<QUuid> taken;
    for (const Project &project : projects) {
        if (!scope.contains(project.id()))
            continue;
        for (const Meeting &meeting : liveModels(project.meetings())) {
            if (taken.contains(meeting.id()))
                continue;
            taken.insert(meeting.id());
            gathered.append(meeting);
        }
    }
    std::stable_sort(gathered.begin(), gathered.end(),
                     [](const Meeting &a, const Meeting &b) { return a.startedAt() > b.startedAt(); });
    return gathered;
}

QList<Meeting> meetingsInSubtree(const Project &project, ModelContext &context)
{
    return meetingsInSubtree(project.id(), fetchAllProjects(context).value_or(QList<Project>()));
}

} // namespace ProjectStore

} // namespace sayloom
