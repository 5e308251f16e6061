#include "ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

using Node = ProjectTree::Node;

QList<QUuid> idsOf(const QList<Node> &nodes)
{
    QList<QUuid> ids;
    for (const Node &node : nodes)
        ids.append(node.id);
    return ids;
}

QList<QUuid> ids(std::initializer_list<int> numbers)
{
    QList<QUuid> result;
    for (int n : numbers)
        result.append(projectID(n));
    return result;
}

QSet<QUuid> allIDs(const ProjectTree &tree)
{
    QSet<QUuid> set;
    for (const Node &node : tree.nodes())
        set.insert(node.id);
    return set;
}

} // namespace

TEST(ProjectTree, EmptyTree)
{
    ProjectTree tree(QList<Node>{});
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_FALSE(tree.hasNesting());
    EXPECT_TRUE(tree.roots().isEmpty());
    EXPECT_TRUE(tree.byID().isEmpty());
    EXPECT_TRUE(tree.childrenByParent().isEmpty());
    EXPECT_TRUE(tree.menuEntries().isEmpty());
    EXPECT_TRUE(tree.visibleRows({projectID(1)}).isEmpty());
    EXPECT_EQ(tree.depth(projectID(1)), 1);
    EXPECT_EQ(tree.subtreeHeight(projectID(1)), 1);
    EXPECT_TRUE(tree.subtreeIDs(projectID(1)).isEmpty());
    EXPECT_EQ(tree.pathText(projectID(1)), QString());
    EXPECT_FALSE(tree.projectName(projectID(1)));
    EXPECT_FALSE(tree.canMove(projectID(1), std::nullopt));
}

TEST(ProjectTree, SiblingOrder)
{
    // Equal sort index: the older first; equal time too: the smaller id text (digits before letters).
    const QUuid digit(u"10000000-0000-4000-8000-000000000000"_s);
    const QUuid letter(u"A0000000-0000-4000-8000-000000000000"_s);
    QList<Node> nodes = {
        {letter, std::nullopt, u"буква"_s, 1, Date(100)},
        {digit, std::nullopt, u"цифра"_s, 1, Date(100)},
        {projectID(3), std::nullopt, u"новее"_s, 1, Date(200)},
        {projectID(4), std::nullopt, u"старше"_s, 1, Date(50)},
        {projectID(5), std::nullopt, u"минус"_s, -1, Date(900)},
        {projectID(6), std::nullopt, u"ноль"_s, 0, Date(900)},
    };
    ProjectTree tree(nodes);
    EXPECT_EQ(idsOf(tree.roots()), (QList<QUuid>{projectID(5), projectID(6), projectID(4), digit, letter, projectID(3)}));
    EXPECT_EQ(tree.nodes(), nodes);   // the input order is kept
}

TEST(ProjectTree, BuiltFromRecords)
{
    Project parent(projectID(1), u"Клиенты"_s, -1, Date(10));
    Project child(projectID(2), u"Альфа"_s, -1, Date(20));
    child.setParentProjectID(parent.id());
    child.setSortIndex(4);
    ProjectTree tree(QList<Project>{child, parent});
    ASSERT_EQ(tree.nodes().size(), 2);
    EXPECT_EQ(tree.nodes()[0], (Node{projectID(2), projectID(1), u"Альфа"_s, 4, Date(20)}));
    EXPECT_EQ(idsOf(tree.roots()), ids({1}));
    EXPECT_EQ(idsOf(tree.children(projectID(1))), ids({2}));
    EXPECT_TRUE(tree.hasNesting());
}

// Broken trees: every project is listed exactly once in the menu and in the fully expanded
// outline, and no walk hangs.
TEST(ProjectTree, BrokenTreesListEveryProjectOnce)
{
    struct Case {
        const char *name;
        QList<Node> nodes;
    };
    const QList<Case> cases = {
        {"missing parent", {treeNode(1, 99, u"сирота"_s), treeNode(2, 1, u"ребёнок"_s)}},
        {"self parent", {treeNode(1, 1, u"сам себе"_s), treeNode(2, 1, u"ребёнок"_s)}},
        {"loop of two", {treeNode(1, 2, u"A"_s), treeNode(2, 1, u"B"_s), treeNode(3, std::nullopt, u"корень"_s)}},
        {"loop of three", {treeNode(1, 3, u"A"_s), treeNode(2, 1, u"B"_s), treeNode(3, 2, u"C"_s)}},
        {"loop with a child", {treeNode(1, 2, u"A"_s, 1), treeNode(2, 1, u"B"_s, 2), treeNode(4, 1, u"под A"_s, -1)}},
        {"duplicate ids", {treeNode(1, std::nullopt, u"первый"_s), treeNode(1, std::nullopt, u"второй"_s), treeNode(2, 1, u"ребёнок"_s)}},
        {"duplicate ids in a loop", {treeNode(1, 2, u"A"_s), treeNode(2, 1, u"B"_s), treeNode(1, 2, u"A2"_s)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProjectTree tree(c.nodes);
        const QSet<QUuid> expected = allIDs(tree);
        QList<QUuid> menuIDs;
        for (const ProjectTree::MenuEntry &entry : tree.menuEntries())
            menuIDs.append(entry.id);
        QList<QUuid> rowIDs;
        for (const ProjectTree::VisibleRow &row : tree.visibleRows(expected))
            rowIDs.append(row.node.id);
        EXPECT_EQ(menuIDs.size(), expected.size());
        EXPECT_EQ(QSet<QUuid>(menuIDs.begin(), menuIDs.end()), expected);
        EXPECT_EQ(rowIDs.size(), expected.size());
        EXPECT_EQ(QSet<QUuid>(rowIDs.begin(), rowIDs.end()), expected);
        for (const QUuid &id : expected) {
            EXPECT_LE(tree.path(id).size(), expected.size());
            EXPECT_LE(tree.subtreeIDs(id).size(), expected.size());
            EXPECT_LE(tree.subtreeHeight(id), expected.size());
            EXPECT_FALSE(tree.pathText(id).isEmpty());
        }
    }
}

TEST(ProjectTree, MissingAndSelfParentsAreTopLevel)
{
    ProjectTree tree(QList<Node>{treeNode(1, 99, u"сирота"_s, 2), treeNode(2, 2, u"сам себе"_s, 1), treeNode(3, std::nullopt, u"обычный"_s, 3)});
    EXPECT_EQ(idsOf(tree.roots()), ids({2, 1, 3}));
    for (int n : {1, 2}) {
        EXPECT_TRUE(tree.path(projectID(n)).isEmpty());
        EXPECT_EQ(tree.depth(projectID(n)), 1);
        // Without a known parent a project is on the top level already.
        EXPECT_FALSE(tree.canMove(projectID(n), std::nullopt));
    }
    EXPECT_EQ(tree.node(projectID(1))->parentID, projectID(99));   // the stored link stays
}

TEST(ProjectTree, LoopOfTwo)
{
    // A sorts before B: A becomes an extra root after the regular ones, B hangs under it.
    ProjectTree tree(QList<Node>{treeNode(2, 1, u"B"_s, 1), treeNode(1, 2, u"A"_s, 0), treeNode(3, std::nullopt, u"R"_s, 5)});
    EXPECT_EQ(idsOf(tree.roots()), ids({3, 1}));
    EXPECT_EQ(idsOf(tree.children(projectID(1))), ids({2}));
    EXPECT_EQ(idsOf(tree.children(projectID(2))), ids({1}));   // B's list still names A

    const QList<ProjectTree::MenuEntry> menu = tree.menuEntries();
    ASSERT_EQ(menu.size(), 3);
    EXPECT_EQ(menu[2], (ProjectTree::MenuEntry{projectID(2), u"B"_s, u"A / B"_s, 1}));

    const QList<ProjectTree::VisibleRow> rows = tree.visibleRows({projectID(1), projectID(2)});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].node.id, projectID(2));
    EXPECT_EQ(rows[2].level, 1);
    EXPECT_TRUE(rows[2].hasChildren);
    EXPECT_TRUE(rows[2].isExpanded);

    EXPECT_EQ(idsOf(tree.path(projectID(1))), ids({2}));
    EXPECT_EQ(idsOf(tree.path(projectID(2))), ids({1}));
    EXPECT_EQ(tree.depth(projectID(1)), 2);
    EXPECT_EQ(tree.depth(projectID(2)), 2);
    // The extra root counts as top level; the other member may still move there.
    EXPECT_FALSE(tree.canMove(projectID(1), std::nullopt));
    EXPECT_TRUE(tree.canMove(projectID(2), std::nullopt));
}

TEST(ProjectTree, ChildOfLoopSortingFirstBecomesItsOwnRoot)
{
    ProjectTree tree(QList<Node>{treeNode(1, 2, u"A"_s, 1), treeNode(2, 1, u"B"_s, 2), treeNode(4, 1, u"X"_s, -1)});
    EXPECT_EQ(idsOf(tree.roots()), ids({4, 1}));
    QList<QUuid> menuIDs;
    for (const ProjectTree::MenuEntry &entry : tree.menuEntries())
        menuIDs.append(entry.id);
    EXPECT_EQ(menuIDs, ids({4, 1, 2}));
}

TEST(ProjectTree, MenuPathsAndRows)
{
    ProjectTree tree(QList<Node>{treeNode(1, std::nullopt, u"Clients"_s, 0), treeNode(2, 1, u"Alpha"_s, 0),
                                 treeNode(3, std::nullopt, QString(), 1), treeNode(4, 3, u"Beta"_s, 0),
                                 treeNode(5, 2, u"Gamma"_s, 0)});
    const QList<ProjectTree::MenuEntry> menu = tree.menuEntries();
    const QList<ProjectTree::MenuEntry> expected = {
        {projectID(1), u"Clients"_s, u"Clients"_s, 0},
        {projectID(2), u"Alpha"_s, u"Clients / Alpha"_s, 1},
        {projectID(5), u"Gamma"_s, u"Clients / Alpha / Gamma"_s, 2},
        {projectID(3), QString(), QString(), 0},
        {projectID(4), u"Beta"_s, u"Beta"_s, 1},   // an unnamed root adds nothing to the path
    };
    EXPECT_EQ(menu, expected);
    EXPECT_EQ(tree.pathText(projectID(5)), u"Clients / Alpha / Gamma"_s);

    const QList<ProjectTree::VisibleRow> collapsed = tree.visibleRows({});
    ASSERT_EQ(collapsed.size(), 2);
    for (const ProjectTree::VisibleRow &row : collapsed) {
        EXPECT_EQ(row.level, 0);
        EXPECT_FALSE(row.isExpanded);
        EXPECT_TRUE(row.hasChildren);
    }
    // An expanded project under a collapsed one shows nothing.
    const QList<ProjectTree::VisibleRow> rows = tree.visibleRows({projectID(1), projectID(4)});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].node.id, projectID(2));
    EXPECT_EQ(rows[1].level, 1);
    EXPECT_FALSE(rows[1].isExpanded);
    EXPECT_EQ(rows[2].node.id, projectID(3));
    // Expanding a project without children marks it, with no rows added.
    const QList<ProjectTree::VisibleRow> leaf = tree.visibleRows({projectID(1), projectID(2), projectID(5)});
    ASSERT_EQ(leaf.size(), 4);
    EXPECT_TRUE(leaf[2].isExpanded);
    EXPECT_FALSE(leaf[2].hasChildren);
    EXPECT_EQ(leaf[2].level, 2);
}

TEST(ProjectTree, SubtreeHeightAndScope)
{
    ProjectTree tree(QList<Node>{treeNode(1, std::nullopt, u"R"_s), treeNode(2, 1, u"C1"_s, 1), treeNode(3, 1, u"C0"_s, 0),
                                 treeNode(4, 2, u"G"_s), treeNode(5, std::nullopt, u"S"_s, 1)});
    EXPECT_EQ(tree.subtreeIDs(projectID(1)), ids({1, 3, 2, 4}));
    EXPECT_EQ(tree.subtreeHeight(projectID(1)), 3);
    EXPECT_EQ(tree.subtreeHeight(projectID(2)), 2);
    EXPECT_EQ(tree.subtreeHeight(projectID(4)), 1);
    EXPECT_EQ(tree.scopeIDs(projectID(1), false), (QSet<QUuid>{projectID(1), projectID(2), projectID(3), projectID(4)}));
    EXPECT_EQ(tree.scopeIDs(projectID(1), true), QSet<QUuid>{projectID(1)});
    EXPECT_TRUE(tree.scopeIDs(projectID(99), true).isEmpty());
    EXPECT_TRUE(tree.hasChildren(projectID(1)));
    EXPECT_FALSE(tree.hasChildren(projectID(5)));
    EXPECT_EQ(tree.projectName(projectID(4)), u"G"_s);
}

TEST(ProjectTree, MovesByDepth)
{
    // R (level 1) > C (level 2) > G (level 3); L is a leaf, P has a child, D has two levels below.
    ProjectTree tree(QList<Node>{treeNode(1, std::nullopt, u"R"_s), treeNode(2, 1, u"C"_s), treeNode(3, 2, u"G"_s),
                                 treeNode(10, std::nullopt, u"L"_s), treeNode(20, std::nullopt, u"P"_s), treeNode(21, 20, u"P1"_s),
                                 treeNode(30, std::nullopt, u"D"_s), treeNode(31, 30, u"D1"_s), treeNode(32, 31, u"D2"_s)});
    struct Case {
        int project;
        std::optional<int> parent;
        bool allowed;
    };
    const QList<Case> cases = {
        {10, 1, true},  {10, 2, true},  {10, 3, false},   // a leaf
        {20, 1, true},  {20, 2, false}, {20, 3, false},   // two levels
        {30, 1, false}, {30, 2, false}, {30, std::nullopt, false},   // three levels, already on top
        {1, std::nullopt, false}, {2, 1, false},          // the current parent
        {2, std::nullopt, true}, {3, std::nullopt, true}, {3, 1, true},
        {1, 1, false}, {1, 2, false}, {1, 3, false},      // itself and its descendants
        {10, 99, false}, {99, std::nullopt, false},       // unknown projects
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.project << " -> " << (c.parent ? *c.parent : -1));
        EXPECT_EQ(tree.canMove(projectID(c.project), c.parent ? std::optional<QUuid>(projectID(*c.parent)) : std::nullopt), c.allowed);
    }
}
