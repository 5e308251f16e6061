#include "projects/ProjectTree.h"

#include "foundation/UuidText.h"
#include "records/Project.h"

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

QList<ProjectTree::Node> nodesOf(const QList<Project> &projects)
{
    QList<ProjectTree::Node> nodes;
    nodes.reserve(projects.size());
    for (const Project &project : projects)
        nodes.append({project.id(), project.parentProjectID(), project.name(), project.sortIndex(), project.createdAt()});
    return nodes;
}

const QString pathSeparator = u" / "_s;

} // namespace

ProjectTree::ProjectTree(const QList<Project> &projects) : ProjectTree(nodesOf(projects)) {}

ProjectTree::ProjectTree(const QList<Node> &nodes) : m_nodes(nodes)
{
    for (const Node &node : nodes) {
        if (!m_byID.contains(node.id))
            m_byID.insert(node.id, node);
    }
    QList<Node> regularRoots;
    for (const Node &node : nodes) {
        if (node.parentID && m_byID.contains(*node.parentID) && *node.parentID != node.id)
            m_childrenByParent[*node.parentID].append(node);
        else
            regularRoots.append(node);
    }
    for (QList<Node> &children : m_childrenByParent)
        std::stable_sort(children.begin(), children.end(), siblingOrder);
    std::stable_sort(regularRoots.begin(), regularRoots.end(), siblingOrder);

    // Parent links that loop leave their members unreachable from the regular roots: the first of
    // them in sibling order becomes an extra root, so that every project can be reached.
    QSet<QUuid> reached;
    auto reach = [&](const Node &start) {
        QList<QUuid> stack{start.id};
        while (!stack.isEmpty()) {
            QUuid id = stack.takeLast();
            if (reached.contains(id))
                continue;
            reached.insert(id);
            for (const Node &child : m_childrenByParent.value(id))
                stack.append(child.id);
        }
    };
    for (const Node &root : regularRoots)
        reach(root);
    m_roots = regularRoots;
    QList<Node> all = nodes;
    std::stable_sort(all.begin(), all.end(), siblingOrder);
    for (const Node &node : all) {
        if (reached.contains(node.id))
            continue;
        m_roots.append(node);
        reach(node);
    }
}

bool ProjectTree::siblingOrder(const Node &a, const Node &b)
{
    if (a.sortIndex != b.sortIndex)
        return a.sortIndex < b.sortIndex;
    if (a.createdAt != b.createdAt)
        return a.createdAt < b.createdAt;
    return uuidText(a.id) < uuidText(b.id);
}

QList<ProjectTree::Node> ProjectTree::children(const std::optional<QUuid> &id) const
{
    if (!id)
        return m_roots;
    return childList(*id);
}

bool ProjectTree::hasChildren(const QUuid &id) const
{
    auto found = m_childrenByParent.constFind(id);
    return found != m_childrenByParent.constEnd() && !found->isEmpty();
}

std::optional<ProjectTree::Node> ProjectTree::node(const QUuid &id) const
{
    auto found = m_byID.constFind(id);
    if (found == m_byID.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> ProjectTree::projectName(const QUuid &id) const
{
    auto found = m_byID.constFind(id);
    if (found == m_byID.constEnd())
        return std::nullopt;
    return found->name;
}

QList<ProjectTree::Node> ProjectTree::path(const QUuid &id) const
{
    QList<Node> ancestors;
    QSet<QUuid> seen{id};
    auto start = m_byID.constFind(id);
    std::optional<QUuid> current = start == m_byID.constEnd() ? std::nullopt : start->parentID;
    while (current) {
        auto parent = m_byID.constFind(*current);
        if (parent == m_byID.constEnd() || seen.contains(*current))
            break;
        seen.insert(*current);
        ancestors.append(*parent);
        current = parent->parentID;
    }
    std::reverse(ancestors.begin(), ancestors.end());
    return ancestors;
}

int ProjectTree::depth(const QUuid &id) const
{
    return int(path(id).size()) + 1;
}

QString ProjectTree::pathText(const QUuid &id) const
{
    auto own = m_byID.constFind(id);
    if (own == m_byID.constEnd())
        return QString();
    QStringList names;
    for (const Node &ancestor : path(id))
        names.append(ancestor.name);
    names.append(own->name);
    return names.join(pathSeparator);
}

QList<QUuid> ProjectTree::subtreeIDs(const QUuid &id) const
{
    QList<QUuid> result;
    if (!m_byID.contains(id))
        return result;
    QSet<QUuid> seen;
    // Depth first in pre-order: children are pushed in reverse so that the first is taken first.
    QList<QUuid> stack{id};
    while (!stack.isEmpty()) {
        QUuid current = stack.takeLast();
        if (seen.contains(current))
            continue;
        seen.insert(current);
        result.append(current);
        const QList<Node> children = m_childrenByParent.value(current);
        for (auto child = children.crbegin(); child != children.crend(); ++child)
            stack.append(child->id);
    }
    return result;
}

int ProjectTree::subtreeHeight(const QUuid &id) const
{
    QSet<QUuid> seen{id};
    QList<QUuid> level{id};
    int levels = 0;
    while (!level.isEmpty()) {
        ++levels;
        QList<QUuid> next;
        for (const QUuid &member : level) {
            for (const Node &child : m_childrenByParent.value(member)) {
                if (seen.contains(child.id))
                    continue;
                seen.insert(child.id);
                next.append(child.id);
            }
        }
        level = next;
    }
    return levels;
}

QSet<QUuid> ProjectTree::scopeIDs(const QUuid &id, bool ownOnly) const
{
    if (!m_byID.contains(id))
        return {};
    if (ownOnly)
        return {id};
    const QList<QUuid> subtree = subtreeIDs(id);
    return QSet<QUuid>(subtree.begin(), subtree.end());
}

QList<ProjectTree::MenuEntry> ProjectTree::menuEntries() const
{
    QList<MenuEntry> entries;
    QSet<QUuid> seen;
    std::function<void(const Node &, const QString &, int)> visit = [&](const Node &node, const QString &parentPath, int level) {
        if (seen.contains(node.id))
            return;
        seen.insert(node.id);
        QString path = parentPath.isEmpty() ? node.name : parentPath + pathSeparator + node.name;
        entries.append({node.id, node.name, path, level});
        for (const Node &child : m_childrenByParent.value(node.id))
            visit(child, path, level + 1);
    };
    for (const Node &root : m_roots)
        visit(root, QString(), 0);
    return entries;
}

QList<ProjectTree::VisibleRow> ProjectTree::visibleRows(const QSet<QUuid> &expanded) const
{
    QList<VisibleRow> rows;
    QSet<QUuid> seen;
    std::function<void(const Node &, int)> visit = [&](const Node &node, int level) {
        if (seen.contains(node.id))
            return;
        seen.insert(node.id);
        const QList<Node> children = m_childrenByParent.value(node.id);
        bool isExpanded = expanded.contains(node.id);
        rows.append({node, level, !children.isEmpty(), isExpanded});
        if (children.isEmpty() || !isExpanded)
            return;
        for (const Node &child : children)
            visit(child, level + 1);
    };
    for (const Node &root : m_roots)
        visit(root, 0);
    return rows;
}

bool ProjectTree::canMove(const QUuid &id, const std::optional<QUuid> &newParent) const
{
    auto own = m_byID.constFind(id);
    if (own == m_byID.constEnd())
        return false;
    bool isRoot = std::any_of(m_roots.cbegin(), m_roots.cend(), [&](const Node &root) { return root.id == id; });
    std::optional<QUuid> currentParent = isRoot ? std::nullopt : own->parentID;
    if (newParent == currentParent)
        return false;
    if (!newParent)
        return true;
    if (!m_byID.contains(*newParent) || *newParent == id || subtreeIDs(id).contains(*newParent))
        return false;
    return depth(*newParent) + subtreeHeight(id) < maximumDepth + 1;
}

} // namespace sayloom
