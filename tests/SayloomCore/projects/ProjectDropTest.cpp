#include "ProjectTestSupport.h"

#include "projects/DraggedID.h"
#include "projects/ProjectDropModel.h"
#include "projects/ProjectViewTexts.h"
#include "projects/RecordTransfer.h"

#include <gtest/gtest.h>

#include <QMimeData>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

using Zone = ProjectDropZone;

// Альфа / Бета / Гамма, and Дельта / Эпсилон.
ProjectTree sampleTree()
{
    return ProjectTree(QList<ProjectTree::Node>{treeNode(1, std::nullopt, u"Альфа"_s, 0), treeNode(2, 1, u"Бета"_s),
                                                treeNode(3, 2, u"Гамма"_s), treeNode(4, std::nullopt, u"Дельта"_s, 1),
                                                treeNode(5, 4, u"Эпсилон"_s)});
}

} // namespace

TEST(ProjectDropZone, BandsOfTheRow)
{
    struct Case {
        const char *name;
        double y;
        double rowHeight;
        bool carriesProject;
        bool suppressAfter;
        Zone zone;
    };
    const Case cases[] = {
        {"24-point row, top band", 3, 24, true, false, Zone::before},
        {"24-point row, top band edge", 6, 24, true, false, Zone::onto},
        {"24-point row, middle", 12, 24, true, false, Zone::onto},
        {"24-point row, bottom band edge", 18, 24, true, false, Zone::onto},
        {"24-point row, bottom band", 21, 24, true, false, Zone::after},
        {"tall row keeps 6-point bands", 6.5, 40, true, false, Zone::onto},
        {"tall row, bottom", 34.5, 40, true, false, Zone::after},
        {"16-point row, inside the 4-point top band", 3.9, 16, true, false, Zone::before},
        {"16-point row, top band edge", 4, 16, true, false, Zone::onto},
        {"16-point row, bottom band edge", 12, 16, true, false, Zone::onto},
        {"16-point row, bottom band", 12.1, 16, true, false, Zone::after},
        {"unmeasured row, very top", 0.1, 1, true, false, Zone::before},
        {"unmeasured row, below the quarter point", 0.8, 0, true, false, Zone::after},
        {"unmeasured row, anywhere lower", 12, 1, true, false, Zone::after},
        {"expanded parent's bottom band", 21, 24, true, true, Zone::onto},
        {"expanded parent's top band", 3, 24, true, true, Zone::before},
        {"meetings only, top", 0, 24, false, false, Zone::onto},
        {"meetings only, bottom", 23.5, 24, false, false, Zone::onto},
        {"meetings only, unmeasured", 12, 0, false, false, Zone::onto},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(projectDropZone(item.y, item.rowHeight, item.carriesProject, item.suppressAfter), item.zone);
    }
}

TEST(ProjectDropModel, OneTargetThatChangesOnlyWhenItDiffers)
{
    ProjectDropModel model;
    int changes = 0;
    QObject::connect(&model, &ProjectDropModel::targetChanged, [&] { ++changes; });
    const QUuid a = projectID(1), b = projectID(2);

    model.setZone(Zone::onto, a);
    EXPECT_EQ(model.zone(a), Zone::onto);
    EXPECT_FALSE(model.zone(b));
    model.setZone(Zone::onto, a);   // the same report again wakes nobody
    EXPECT_EQ(changes, 1);
    model.setZone(Zone::before, a);
    EXPECT_EQ(changes, 2);

    // The pointer enters B before A hears that it left: B stays the target.
    model.setZone(Zone::after, b);
    model.setZone(std::nullopt, a);
    EXPECT_EQ(model.target(), (ProjectDropTarget{b, Zone::after}));
    EXPECT_EQ(changes, 3);

    model.setZone(std::nullopt, b);
    EXPECT_FALSE(model.target());
    model.setZone(std::nullopt, b);
    model.setTarget(std::nullopt);
    EXPECT_EQ(changes, 4);
}

TEST(DraggedID, EachLineIsDecodedOnItsOwn)
{
    const QUuid first = projectID(1), second = projectID(2);
    struct Case {
        const char *name;
        QByteArray bytes;
        QList<QUuid> ids;
    };
    const Case cases[] = {
        {"one payload", ProjectTransfer{first}.encoded(), {first}},
        {"lower-case id", "{\"id\":\"00000000-0000-4000-8000-000000000002\"}", {second}},
        {"extra keys are ignored", "{\"kind\":\"meeting\",\"id\":\"00000000-0000-4000-8000-000000000001\",\"n\":3}", {first}},
        {"a number id", "{\"id\":42}", {}},
        {"not a UUID", "{\"id\":\"встреча\"}", {}},
        {"a braced UUID", "{\"id\":\"{00000000-0000-4000-8000-000000000001}\"}", {}},
        {"no id", "{\"identifier\":\"00000000-0000-4000-8000-000000000001\"}", {}},
        {"not JSON", "00000000-0000-4000-8000-000000000001", {}},
        {"empty", "", {}},
        {"several lines, bad ones skipped", DraggedID::encodeLines({first}) + "\n{\"id\":42}\n\n" + DraggedID::encodeLines({second}) + "\r\n",
         {first, second}},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(DraggedID::decodeLines(item.bytes), item.ids);
    }

    EXPECT_EQ(DraggedID::encodeLines({first, second}),
              ProjectTransfer{first}.encoded() + '\n' + ProjectTransfer{second}.encoded());
    QMimeData data;
    data.setData(MeetingTransfer::contentType(), DraggedID::encodeLines({first, second}));
    EXPECT_EQ(DraggedID::load(data, MeetingTransfer::contentType()), (QList<QUuid>{first, second}));
    EXPECT_TRUE(DraggedID::load(data, ProjectTransfer::contentType()).isEmpty());
}

TEST(ProjectViewTexts, MoveMenuOffersOnlyAllowedParents)
{
    const ProjectTree tree = sampleTree();
    struct Case {
        const char *name;
        int project;
        bool offersTopLevel;
        QStringList paths;
    };
    const Case cases[] = {
        // A root with a child may go under another root, not below it.
        {"root with a child", 4, false, {u"Альфа"_s}},
        // A child of a root that has a child itself: the top level, and Дельта but not Эпсилон.
        {"child of a root", 2, true, {u"Дельта"_s}},
        // Three levels deep already: nothing below any root.
        {"project with grandchildren", 1, false, {}},
        {"leaf child", 5, true, {u"Альфа"_s, u"Альфа / Бета"_s}},
        {"grandchild", 3, true, {u"Альфа"_s, u"Дельта"_s, u"Дельта / Эпсилон"_s}},
        {"unknown project", 9, false, {}},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        const ProjectViewTexts::MoveMenu menu = ProjectViewTexts::moveMenu(tree, projectID(item.project));
        EXPECT_EQ(menu.offersTopLevel, item.offersTopLevel);
        QStringList paths;
        for (const ProjectTree::MenuEntry &entry : menu.targets)
            paths.append(entry.path);
        EXPECT_EQ(paths, item.paths);
    }
}

TEST(ProjectViewTexts, BadgeAndBreadcrumb)
{
    const ProjectTree family(QList<ProjectTree::Node>{treeNode(10, std::nullopt, u"Семья"_s), treeNode(11, 10, u"Сын"_s),
                                                      treeNode(12, 10, u"Дочь"_s, 1), treeNode(13, 11, u"Внук"_s)});
    EXPECT_EQ(ProjectViewTexts::dragBadge(family, projectID(10)), u"+3"_s);
    EXPECT_EQ(ProjectViewTexts::dragBadge(family, projectID(11)), u"+1"_s);
    EXPECT_EQ(ProjectViewTexts::dragBadge(family, projectID(13)), QString());
    EXPECT_EQ(ProjectViewTexts::dragBadge(family, projectID(99)), QString());

    const ProjectTree tree = sampleTree();
    EXPECT_EQ(ProjectViewTexts::breadcrumb(ProjectViewTexts::ancestorNames(tree, projectID(3))), u"Альфа / Бета"_s);
    EXPECT_EQ(ProjectViewTexts::breadcrumb(ProjectViewTexts::ancestorNames(tree, projectID(5))), u"Дельта"_s);
    EXPECT_TRUE(ProjectViewTexts::ancestorNames(tree, projectID(1)).isEmpty());
}

TEST(ProjectViewTexts, StatusLabelsAndTints)
{
    using Tint = ProjectViewTexts::StatusTint;
    struct Case {
        QString stored;
        QString label;
        Tint tint;
    };
    const Case cases[] = {
        {u"active"_s, u"Активный"_s, Tint::green},   {u"paused"_s, u"На паузе"_s, Tint::orange},
        {u"done"_s, u"Завершён"_s, Tint::secondary}, {u"archived"_s, u"Архив"_s, Tint::secondary},
        {u"frozen"_s, u"Активный"_s, Tint::green},   {QString(), u"Активный"_s, Tint::green},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.stored.toStdString());
        Project project(QUuid::createUuid(), u"Проект"_s);
        project.setStatusRaw(item.stored);
        EXPECT_EQ(Project::label(project.status()), item.label);
        EXPECT_EQ(ProjectViewTexts::statusTint(project.status()), item.tint);
    }
}

TEST(ProjectViewTexts, PaletteIndexFallsBackToTheIdOutsideThePalette)
{
    Project project(projectID(7), u"Проект"_s, 5);
    EXPECT_EQ(ProjectViewTexts::paletteIndex(project), 5);
    project.setColorIndex(31);
    EXPECT_EQ(ProjectViewTexts::paletteIndex(project), 31);
    project.setColorIndex(32);
    const int fallback = ProjectViewTexts::paletteIndex(project);
    EXPECT_GE(fallback, 0);
    EXPECT_LT(fallback, 32);
    project.setColorIndex(-1);
    EXPECT_EQ(ProjectViewTexts::paletteIndex(project), fallback);
}
