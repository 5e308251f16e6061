#pragma once

#include "foundation/Date.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class Project;

// The project hierarchy as a plain value, built from the project records (five fields copied from
// each) and never updated afterwards. It tolerates broken data: a missing parent, a project that
// is its own parent and loops of parent links. Every project is still listed once in the outline
// and the menu, and no walk runs forever.
class ProjectTree {
public:
    struct Node {
        QUuid id;
        std::optional<QUuid> parentID;
        QString name;
        qint64 sortIndex = 0;
        Date createdAt;

        bool operator==(const Node &) const = default;
    };

    // One line of a project menu: `path` is the names from the top level down, joined by " / ";
    // `level` is 0 on the top level.
    struct MenuEntry {
        QUuid id;
        QString name;
        QString path;
        int level = 0;

        bool operator==(const MenuEntry &) const = default;
    };

    // One row of the project outline.
    struct VisibleRow {
        Node node;
        int level = 0;
        bool hasChildren = false;
        bool isExpanded = false;

        bool operator==(const VisibleRow &) const = default;
    };

    // The deepest level a move may produce (a top-level project is on level 1).
    static constexpr int maximumDepth = 3;

    explicit ProjectTree(const QList<Project> &projects);
    explicit ProjectTree(const QList<Node> &nodes);
    ProjectTree() = default;

    // `sortIndex` ascending, then `createdAt` ascending, then the id's upper-case text ascending.
    static bool siblingOrder(const Node &a, const Node &b);

    const QList<Node> &nodes() const { return m_nodes; }
    const QHash<QUuid, Node> &byID() const { return m_byID; }
    const QHash<QUuid, QList<Node>> &childrenByParent() const { return m_childrenByParent; }
    const QList<Node> &roots() const { return m_roots; }

    // `roots` for no id, the id's children otherwise (empty for an unknown id).
    QList<Node> children(const std::optional<QUuid> &id) const;
    bool hasChildren(const QUuid &id) const;
    std::optional<Node> node(const QUuid &id) const;
    std::optional<QString> projectName(const QUuid &id) const;
    // The ancestors from the top level down to the direct parent, following the stored links.
    QList<Node> path(const QUuid &id) const;
    int depth(const QUuid &id) const;
    QString pathText(const QUuid &id) const;
    // The project and everything below it, in pre-order and sibling order, each id once.
    QList<QUuid> subtreeIDs(const QUuid &id) const;
    // The number of levels of the project's subtree, the project included (1 without children).
    int subtreeHeight(const QUuid &id) const;
    QSet<QUuid> scopeIDs(const QUuid &id, bool ownOnly) const;
    QList<MenuEntry> menuEntries() const;
    QList<VisibleRow> visibleRows(const QSet<QUuid> &expanded) const;
    // Whether the project may be re-parented under `newParent` (none: the top level).
    bool canMove(const QUuid &id, const std::optional<QUuid> &newParent) const;
    bool isEmpty() const { return m_nodes.isEmpty(); }
    bool hasNesting() const { return !m_childrenByParent.isEmpty(); }

private:
    QList<Node> childList(const QUuid &id) const { return m_childrenByParent.value(id); }

    QList<Node> m_nodes;
    QHash<QUuid, Node> m_byID;
    QHash<QUuid, QList<Node>> m_childrenByParent;
    QList<Node> m_roots;
};

} // namespace sayloom
