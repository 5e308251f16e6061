#include "attachments/ProjectMaterials.h"

#include "attachments/AttachmentStore.h"
#include "foundation/UuidText.h"
#include "store/Record.h"

#include <QHashFunctions>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

QList<QUuid> itemIDs(const ProjectMaterialGroup &group)
{
    QList<QUuid> ids;
    ids.reserve(group.items.size());
    for (const Attachment &item : group.items)
        ids.append(item.id());
    return ids;
}

} // namespace

bool ProjectMaterialsSnapshot::operator==(const ProjectMaterialsSnapshot &other) const
{
    if (meetingID != other.meetingID || groups.size() != other.groups.size())
        return false;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const ProjectMaterialGroup &mine = groups[i];
        const ProjectMaterialGroup &theirs = other.groups[i];
        if (mine.id != theirs.id || mine.projectName != theirs.projectName || itemIDs(mine) != itemIDs(theirs))
            return false;
    }
    return true;
}

QList<ProjectMaterialGroup> ProjectMaterialsSnapshot::makeGroups(const Meeting &meeting, const QList<Project> &allProjects)
{
    QList<ProjectMaterialGroup> groups;
    for (auto &[project, items] : AttachmentStore::inheritedMaterials(meeting, allProjects))
        groups.append(ProjectMaterialGroup{project.id(), project.name(), items});
    return groups;
}

std::optional<ProjectMaterialsSnapshot> ProjectMaterialsSnapshot::refreshed(const ProjectMaterialsSnapshot &shown,
                                                                            const Meeting &meeting,
                                                                            const QList<Project> &allProjects)
{
    if (!meeting.isLive())
        return std::nullopt;
    ProjectMaterialsSnapshot next{meeting.id(), makeGroups(meeting, allProjects)};
    if (next.groups.isEmpty() && shown.groups.isEmpty())
        return std::nullopt;
    if (next == shown)
        return std::nullopt;
    return next;
}

ProjectMaterialsKey ProjectMaterialsKey::of(const Meeting &meeting, qint64 revision)
{
    ProjectMaterialsKey key;
    key.meetingID = meeting.id();
    key.revision = revision;
    for (const Project &project : liveModels(meeting.projects()))
        key.projectIDs.append(project.id());
    std::sort(key.projectIDs.begin(), key.projectIDs.end(),
              [](const QUuid &a, const QUuid &b) { return uuidText(a) < uuidText(b); });
    return key;
}

bool ProjectMaterialsKey::growsRevision(const Meeting &meeting, const std::optional<SaveSignal::Summary> &summary)
{
    if (!meeting.isLive() || liveModels(meeting.projects()).isEmpty())
        return false;
    return SaveSignal::touches(u"Attachment"_s, summary) || SaveSignal::touches(u"Project"_s, summary);
}

size_t qHash(const ProjectMaterialsKey &key, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.meetingID);
    seed = combine(seed, key.projectIDs.size());
    for (const QUuid &id : key.projectIDs)
        seed = combine(seed, id);
    return combine(seed, key.revision);
}

} // namespace sayloom
