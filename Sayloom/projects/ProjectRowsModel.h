#pragma once

#include "projects/ProjectTree.h"
#include "records/Project.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace sayloom {

// The visible rows of the project tree for the sidebar's tree view, one list row per visible
// project in the tree's order (a parent before its children, children only while it is
// expanded). A visible row whose project is gone gives no row. The rows are rebuilt by `reset`
// whenever the projects, the expanded set or the own-only set change; names and colours are read
// from the records when painted.
class ProjectRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit ProjectRowsModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void reset(const QList<Project> &projects, const QSet<QUuid> &expanded, const QSet<QUuid> &ownOnly);

    const ProjectTree &tree() const { return m_tree; }
    const QSet<QUuid> &expanded() const { return m_expanded; }
    bool isOwnOnly(const QUuid &id) const { return m_ownOnly.contains(id); }

    const ProjectTree::VisibleRow *row(const QModelIndex &index) const;
    std::optional<Project> project(const QModelIndex &index) const;
    std::optional<Project> project(const QUuid &id) const;
    // The list row of a project, invalid when it is not visible.
    QModelIndex indexOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    ProjectTree m_tree;
    QList<ProjectTree::VisibleRow> m_rows;
    QHash<QUuid, Project> m_projects;
    QSet<QUuid> m_expanded;
    QSet<QUuid> m_ownOnly;
};

} // namespace sayloom
