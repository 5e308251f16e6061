#include "projects/ProjectDropModel.h"

#include <algorithm>

namespace sayloom {

ProjectDropZone projectDropZone(double y, double rowHeight, bool carriesProject, bool suppressAfter)
{
    if (!carriesProject)
        return ProjectDropZone::onto;
    double band = 0.25;
    double height = 1;
    if (rowHeight > 1) {
        band = std::min(rowHeight * 0.25, 6.0);
        height = rowHeight;
    }
    if (y < band)
        return ProjectDropZone::before;
    if (y > height - band)
        return suppressAfter ? ProjectDropZone::onto : ProjectDropZone::after;
    return ProjectDropZone::onto;
}

void ProjectDropModel::setTarget(const std::optional<ProjectDropTarget> &target)
{
    if (m_target == target)
        return;
    m_target = target;
    Q_EMIT targetChanged();
}

std::optional<ProjectDropZone> ProjectDropModel::zone(const QUuid &rowID) const
{
    if (m_target && m_target->id == rowID)
        return m_target->zone;
    return std::nullopt;
}

void ProjectDropModel::setZone(const std::optional<ProjectDropZone> &zone, const QUuid &rowID)
{
    if (zone) {
        setTarget(ProjectDropTarget{rowID, *zone});
        return;
    }
    if (!m_target || m_target->id == rowID)
        setTarget(std::nullopt);
}

} // namespace sayloom
