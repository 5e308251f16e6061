#pragma once

#include "projects/ProjectStore.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>

namespace sayloom {

class Meeting;
class ModelContext;
class Project;

// What the sidebar and the meeting lists do to projects on the user's behalf: filing meetings
// into a project, taking them out, and deleting a project with or without its subprojects. Each
// works on the context it is given and saves it itself; main thread only. None reports to its
// caller: a failed save goes to the store-health alert ("Данные не сохраняются").
namespace ProjectActions {

// Adds the meetings to the project (a meeting already there stays once), then saves once. A
// project that no longer belongs to a context is left alone and nothing is saved. When the save
// fails the change stays in the context, to be written by its next save.
void addMeetings(const QList<Meeting> &meetings, Project &project, ModelContext &context);
// Removes every entry of each meeting from the project, then saves, as `addMeetings`.
void removeMeetings(const QList<Meeting> &meetings, Project &project, ModelContext &context);

// Deletes the project (its children move up to its parent) or its whole subtree, announces the
// ids through `ProjectStoreNotifier::willDelete`, calls `onDeleted` with the deleted ids and
// saves. The attachment folders of the deleted projects are removed from disk only after that save
// has gone through. When it fails the deletion is taken back (records and the outline's stored
// state), one "[Sayloom]" line goes to the system log, the failure to the store-health alert, and
// no file is touched.
void deleteProject(const Project &project, ProjectStore::DeleteStrategy strategy, ModelContext &context,
                   const std::function<void(const QSet<QUuid> &)> &onDeleted);

// Saves a small edit of the project views (a name, a colour, filed meetings). A failure goes to
// the store-health alert under `what` and the edit stays in the context; answers whether it saved.
bool saveEdit(ModelContext &context, const QString &what);

} // namespace ProjectActions

} // namespace sayloom
