#pragma once

#include "records/Attachment.h"
#include "records/Meeting.h"
#include "records/Project.h"
#include "store/SaveSignal.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

// The materials of one project that a meeting of it (or of a child project) shows read-only.
struct ProjectMaterialGroup {
    QUuid id;                 // the project's
    QString projectName;      // as it was when the group was built
    QList<Attachment> items;  // newest first
};

// What a meeting page shows of its projects' materials. Two snapshots are equal when they are
// for the same meeting and list the same projects, names and material ids in the same order: a
// material renamed or rewritten in place leaves it equal, since its row reads the record live.
struct ProjectMaterialsSnapshot {
    std::optional<QUuid> meetingID;   // none before the first build
    QList<ProjectMaterialGroup> groups;

    bool operator==(const ProjectMaterialsSnapshot &other) const;

    static QList<ProjectMaterialGroup> makeGroups(const Meeting &meeting, const QList<Project> &allProjects);
    // The snapshot to show once a refresh has run over `meeting`; none when the shown one stays
    // (the meeting is gone, nothing is inherited before or after, or the result is equal).
    static std::optional<ProjectMaterialsSnapshot> refreshed(const ProjectMaterialsSnapshot &shown, const Meeting &meeting,
                                                             const QList<Project> &allProjects);
};

// When a meeting page builds its snapshot again: a new meeting, another set of projects, or a
// revision grown by a save that touched materials or projects.
struct ProjectMaterialsKey {
    QUuid meetingID;
    QList<QUuid> projectIDs;   // the meeting's live projects, ascending by their id text
    qint64 revision = 0;

    bool operator==(const ProjectMaterialsKey &other) const = default;

    static ProjectMaterialsKey of(const Meeting &meeting, qint64 revision);
    // Whether a save (its summary; none when it cannot tell) grows the revision of `meeting`'s page.
    static bool growsRevision(const Meeting &meeting, const std::optional<SaveSignal::Summary> &summary);
};

size_t qHash(const ProjectMaterialsKey &key, size_t seed = 0);

} // namespace sayloom
