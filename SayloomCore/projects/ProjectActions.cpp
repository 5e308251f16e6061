#include "projects/ProjectActions.h"

#include "attachments/AttachmentStore.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "projects/ProjectViewState.h"
#include "records/Attachment.h"
#include "records/Meeting.h"
#include "records/Project.h"
#include "settings/AppSettings.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QHash>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace sayloom::ProjectActions {

namespace {

const QString deletionWhat = u"удаление проекта"_s;

QString describe(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->message();
    return QString::fromUtf8(error.what());
}

void logFailedDeletion(const std::exception &error)
{
    Log::write(u"Sayloom", QString(u"удаление проекта: save не прошёл ("_s + describe(error)
                                   + u") — материалы на диске не трогаем"_s));
}

template <class Step>
void file(const QList<Meeting> &meetings, Project &project, ModelContext &context, Step step)
{
    if (!project.isLive())
        return;
    for (const Meeting &meeting : meetings)
        step(meeting, project);
    saveEdit(context, u"встречи проекта"_s);
}

} // namespace

void addMeetings(const QList<Meeting> &meetings, Project &project, ModelContext &context)
{
    file(meetings, project, context, &ProjectStore::addMeeting);
}

void removeMeetings(const QList<Meeting> &meetings, Project &project, ModelContext &context)
{
    file(meetings, project, context, &ProjectStore::removeMeeting);
}

bool saveEdit(ModelContext &context, const QString &what)
{
    try {
        context.save();
        return true;
    } catch (const std::exception &error) {
        StoreHealth::shared().recordSaveFailure(error, what);
        return false;
    }
}

void deleteProject(const Project &project, ProjectStore::DeleteStrategy strategy, ModelContext &context,
                   const std::function<void(const QSet<QUuid> &)> &onDeleted)
{
    // Edits still waiting in the context are written first, so that a deletion whose save fails
    // can be taken back as a whole without taking them along.
    if (context.hasChanges()) {
        try {
            context.save();
        } catch (const std::exception &error) {
            logFailedDeletion(error);
            StoreHealth::shared().recordSaveFailure(error, deletionWhat);
            return;
        }
    }

    QList<Project> projects;
    try {
        projects = context.fetch<Project>();
    } catch (const Error &) {
        // Without the list no folder is known, so none is removed; the store fetches for itself.
    }
    const QList<QUuid> doomed =
        ProjectStore::subtreeIDs(project, strategy == ProjectStore::DeleteStrategy::withSubtree, projects);
    const QSet<QUuid> doomedSet(doomed.cbegin(), doomed.cend());
    QHash<QUuid, QStringList> foldersByProject;
    for (const Project &candidate : std::as_const(projects)) {
        if (doomedSet.contains(candidate.id()))
            foldersByProject.insert(candidate.id(), AttachmentStore::folderURLs(candidate.attachments()));
    }

    SettingsStore &settings = AppSettings::store();
    const QSet<QUuid> expanded = ProjectViewState::load(ProjectViewState::Key::expanded, settings);
    const QSet<QUuid> ownOnly = ProjectViewState::load(ProjectViewState::Key::ownOnly, settings);

    const QList<QUuid> deleted = ProjectStore::deleteProject(project, strategy, context);
    const QSet<QUuid> deletedSet(deleted.cbegin(), deleted.cend());
    QStringList folders;
    for (const QUuid &id : deleted)
        folders += foldersByProject.value(id);

    if (onDeleted)
        onDeleted(deletedSet);

    try {
        context.save();
    } catch (const std::exception &error) {
        logFailedDeletion(error);
        // Left pending, the deletion would be written by any later save while its folders stay.
        context.rollback();
        if (!deletedSet.isEmpty()) {
            ProjectViewState::save(expanded, ProjectViewState::Key::expanded, settings);
            ProjectViewState::save(ownOnly, ProjectViewState::Key::ownOnly, settings);
        }
        StoreHealth::shared().recordSaveFailure(error, deletionWhat);
        return;
    }
    AttachmentStore::removeFolders(folders);
}

} // namespace sayloom::ProjectActions
