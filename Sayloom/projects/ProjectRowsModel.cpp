#include "projects/ProjectRowsModel.h"

namespace sayloom {

void ProjectRowsModel::reset(const QList<Project> &projects, const QSet<QUuid> &expanded, const QSet<QUuid> &ownOnly)
{
    beginResetModel();
    const QList<Project> live = liveModels(projects);
    m_tree = ProjectTree(live);
    m_projects.clear();
    for (const Project &project : live) {
        if (!m_projects.contains(project.id()))
            m_projects.insert(project.id(), project);
    }
    m_expanded = expanded;
    m_ownOnly = ownOnly;
    m_rows.clear();
    for (const ProjectTree::VisibleRow &row : m_tree.visibleRows(expanded)) {
        if (m_projects.contains(row.node.id))
            m_rows.append(row);
    }
    endResetModel();
}

const ProjectTree::VisibleRow *ProjectRowsModel::row(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return nullptr;
    return &m_rows[index.row()];
}

std::optional<Project> ProjectRowsModel::project(const QModelIndex &index) const
{
    const ProjectTree::VisibleRow *visible = row(index);
    if (!visible)
        return std::nullopt;
    return project(visible->node.id);
}

std::optional<Project> ProjectRowsModel::project(const QUuid &id) const
{
    auto found = m_projects.constFind(id);
    if (found == m_projects.constEnd() || !found->isLive())
        return std::nullopt;
    return *found;
}

QModelIndex ProjectRowsModel::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].node.id == id)
            return index(int(i));
    }
    return QModelIndex();
}

int ProjectRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProjectRowsModel::data(const QModelIndex &index, int role) const
{
    const ProjectTree::VisibleRow *visible = row(index);
    if (!visible)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        const std::optional<Project> record = project(visible->node.id);
        return record ? record->name() : visible->node.name;
    }
    case IdRole:
        return visible->node.id;
    default:
        return QVariant();
    }
}

} // namespace sayloom
