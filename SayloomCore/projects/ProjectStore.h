#pragma once

#include "projects/ProjectTree.h"
#include "records/Project.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace sayloom {

class Meeting;
class ModelContext;

// Tells open views, process-wide, that projects are about to be deleted; emitted on the deleting
// thread while the records still exist.
class ProjectStoreNotifier : public QObject {
    Q_OBJECT
public:
    static ProjectStoreNotifier &shared();

Q_SIGNALS:
    // The ids in the order of `ProjectStore::subtreeIDs`.
    void willDelete(const QList<QUuid> &ids);
};

// Operations that create, arrange, file into and delete projects. Each only changes records of the
// context it is given and never saves: the caller saves. A fetch that fails counts as no projects.
namespace ProjectStore {

enum class Placement : std::uint8_t { before = 0, after = 1 };
enum class DeleteStrategy : std::uint8_t { reparentChildren = 0, withSubtree = 1 };

// The notification's name and the key of its id list, for receivers that log or forward it.
inline const QString willDeleteNotification = QStringLiteral("ProjectStore.willDelete");
inline const QString deletedIDsKey = QStringLiteral("ids");

// A new top-level project after the current ones, inserted into the context; none when the
// trimmed name is empty.
std::optional<Project> createProject(const QString &name, ModelContext &context);
// Renames to the trimmed text; a blank name changes nothing.
void rename(Project &project, const QString &name);
void setColorIndex(Project &project, qint64 colorIndex);
void setNote(Project &project, const QString &note);
void setStatus(Project &project, Project::Status status);

// One more than the largest `sortIndex` among the parent's children (the top level for none),
// 0 when it has none.
qint64 nextSortIndex(const std::optional<QUuid> &parent, const ProjectTree &tree);

// Re-parents the project when the tree allows it, appending it after its new siblings.
bool move(Project &project, const std::optional<QUuid> &newParent, const ProjectTree &tree);
bool move(Project &project, const std::optional<QUuid> &newParent, ModelContext &context);
// Puts the project directly before or after `target` among the target's siblings, re-parenting it
// when allowed, and numbers that sibling list 0, 1, 2, …
bool reorder(Project &project, Placement placement, const Project &target, const QList<Project> &projects);

// The ids a deletion removes: the project alone, or (with subprojects) its subtree in pre-order,
// empty when the project is not among `projects`.
QList<QUuid> subtreeIDs(const Project &project, bool includeSubprojects, const QList<Project> &projects);
// Deletes the project (its direct children move up to its parent) or its whole subtree: announces
// the ids through `ProjectStoreNotifier::willDelete`, forgets them in the outline state and deletes
// the records. Returns the ids of the records actually deleted, in subtree order; nothing is
// announced, forgotten or returned when the projects cannot be read.
QList<QUuid> deleteProject(const Project &project, DeleteStrategy strategy, ModelContext &context);

bool hasMeeting(const Meeting &meeting, const Project &project);
void addMeeting(const Meeting &meeting, Project &project);
// Removes every entry with the meeting's id.
void removeMeeting(const Meeting &meeting, Project &project);
void toggleMeeting(const Meeting &meeting, Project &project);
// The live meetings of the project and its descendants, each once, newest first (equal starts
// keep the order of the project list and of each project's meetings).
QList<Meeting> meetingsInSubtree(const QUuid &projectID, const QList<Project> &projects);
QList<Meeting> meetingsInSubtree(const Project &project, ModelContext &context);

} // namespace ProjectStore

} // namespace sayloom
