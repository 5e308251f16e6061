#include "ProjectSidebarHarness.h"

#include "projects/ProjectColorPicker.h"
#include "projects/ProjectViewStyle.h"

#include <QMenu>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Zone = ProjectDropZone;
using Placement = ProjectStore::Placement;

// Whether two colours are the same within rounding.
bool sameColor(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

// Every callback of the rows, written down as text in the order they came.
struct CallLog {
    explicit CallLog(testing::ProjectSidebar &sidebar, QHash<QUuid, QString> names) : names(std::move(names))
    {
        ProjectSourceRow *row = sidebar.row;
        ProjectDropModel *drop = &sidebar.drop;
        auto feedback = [drop] { return drop->target() ? u" (подсветка)"_s : QString(); };
        row->onDropMeetings = [this, feedback](const QUuid &target, const QList<MeetingTransfer> &meetings) {
            QStringList ids;
            for (const MeetingTransfer &meeting : meetings)
                ids.append(name(meeting.id));
            calls.append(u"встречи "_s + ids.join(u',') + u" → "_s + name(target) + feedback());
        };
        row->onDropProject = [this, feedback](const QUuid &target, const QUuid &dragged) {
            calls.append(name(dragged) + u" в "_s + name(target) + feedback());
        };
        row->onPlaceProject = [this, feedback](const QUuid &target, const QUuid &dragged, Placement placement) {
            calls.append(name(dragged) + (placement == Placement::before ? u" перед "_s : u" после "_s) + name(target) + feedback());
        };
    }
    QString name(const QUuid &id) const { return names.value(id, id.toString()); }

    QHash<QUuid, QString> names;
    QStringList calls;
};

class ProjectRowsTest : public testing::ProjectSidebarTest {
protected:
    QHash<QUuid, QString> names() const
    {
        QHash<QUuid, QString> all;
        for (const Project &project : {alpha, beta, gamma, delta, epsilon, acorn})
            all.insert(project.id(), project.name());
        all.insert(planning.id(), planning.title());
        all.insert(call.id(), call.title());
        return all;
    }
};

TEST_F(ProjectRowsTest, DragFeedbackFollowsThePointerAndPaintsTheRow)
{
    testing::ProjectSidebar sidebar(archive.context());
    sidebar.expandAll();
    sidebar.window.show();
    ASSERT_EQ(sidebar.rows.rowCount(), 6);
    QWidget *viewport = sidebar.viewport();
    const QRect gammaRow = sidebar.rectOf(gamma.id());
    ASSERT_EQ(gammaRow.height(), ProjectSourceRow::rowHeight);
    const QImage plain = viewport->grab().toImage();

    const auto project = testing::dragOf({}, {acorn.id()});
    const auto meetings = testing::dragOf({planning.id()}, {});
    struct Step {
        const char *name;
        QEvent::Type type;
        const QMimeData *data;
        Project row;
        int y;
        std::optional<ProjectDropTarget> target;
        Qt::DropAction action;
    };
    const Step steps[] = {
        {"project enters the top band", QEvent::DragEnter, project.get(), gamma, 3, ProjectDropTarget{gamma.id(), Zone::before}, Qt::MoveAction},
        {"middle", QEvent::DragMove, project.get(), gamma, 12, ProjectDropTarget{gamma.id(), Zone::onto}, Qt::MoveAction},
        {"bottom band of a leaf", QEvent::DragMove, project.get(), gamma, 21, ProjectDropTarget{gamma.id(), Zone::after}, Qt::MoveAction},
        {"bottom band of an expanded parent", QEvent::DragMove, project.get(), beta, 21, ProjectDropTarget{beta.id(), Zone::onto}, Qt::MoveAction},
        {"meetings at the top edge", QEvent::DragMove, meetings.get(), gamma, 1, ProjectDropTarget{gamma.id(), Zone::onto}, Qt::CopyAction},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const testing::DragOutcome outcome = testing::sendDrag(viewport, step.type, sidebar.pointOn(step.row.id(), step.y), *step.data);
        EXPECT_TRUE(outcome.accepted);
        EXPECT_EQ(outcome.action, step.action);
        EXPECT_EQ(sidebar.drop.target(), step.target);
    }

    // Onto: the row is tinted with the project's colour, away from its name too.
    const QImage onto = viewport->grab().toImage();
    const QPoint blank(gammaRow.right() - 8, gammaRow.center().y());
    EXPECT_NE(onto.pixelColor(blank), plain.pixelColor(blank));
    testing::keepProjectScreenshot(sidebar.window, u"row-onto"_s);

    // Before on a level-2 row: the accent line starts at the row's indentation of 22.
    testing::sendDrag(viewport, QEvent::DragMove, sidebar.pointOn(gamma.id(), 3), *project);
    const QRect line = sidebar.row->insertionLineRect(sidebar.rows.indexOf(gamma.id()), Zone::before);
    EXPECT_EQ(line.left() - gammaRow.left(), ProjectSourceRow::leadingInset + 22);
    EXPECT_EQ(line.top(), gammaRow.top());
    EXPECT_EQ(line.right(), gammaRow.right());
    const QImage before = viewport->grab().toImage();
    const QColor accent = ProjectViewStyle::accent(viewport->palette());
    EXPECT_TRUE(sameColor(before.pixelColor(line.left() + 4, line.top()), accent));
    EXPECT_FALSE(sameColor(before.pixelColor(line.left() - 4, line.top()), accent));
    testing::keepProjectScreenshot(sidebar.window, u"row-before"_s);

    const QRect after = sidebar.row->insertionLineRect(sidebar.rows.indexOf(gamma.id()), Zone::after);
    EXPECT_EQ(after.bottom(), gammaRow.bottom());
    EXPECT_EQ(sidebar.row->insertionLineRect(sidebar.rows.indexOf(alpha.id()), Zone::before).left(), ProjectSourceRow::leadingInset);

    // Below the rows nothing is offered; leaving the view clears the feedback.
    EXPECT_FALSE(testing::sendDrag(viewport, QEvent::DragMove, QPoint(20, viewport->height() - 2), *project).accepted);
    EXPECT_FALSE(sidebar.drop.target());
    testing::sendDrag(viewport, QEvent::DragMove, sidebar.pointOn(gamma.id(), 12), *project);
    testing::sendDragLeave(viewport);
    EXPECT_FALSE(sidebar.drop.target());

    QMimeData text;
    text.setText(u"просто текст"_s);
    EXPECT_FALSE(testing::sendDrag(viewport, QEvent::DragEnter, sidebar.pointOn(gamma.id(), 12), text).accepted);
}

TEST_F(ProjectRowsTest, DropsReportTheirPayloadsAfterClearingTheFeedback)
{
    testing::ProjectSidebar sidebar(archive.context());
    sidebar.expandAll();
    sidebar.window.show();
    CallLog log(sidebar, names());
    QMimeData undecodable;
    undecodable.setData(ProjectTransfer::contentType(), "{\"id\":42}");
    undecodable.setData(MeetingTransfer::contentType(), "не JSON");

    struct Case {
        const char *name;
        std::shared_ptr<QMimeData> data;
        Project row;
        int y;
        QStringList calls;
    };
    const Case cases[] = {
        {"a project onto a row", testing::dragOf({}, {acorn.id()}), delta, 12, {u"Жёлудь в Дельта"_s}},
        {"a project in the top band", testing::dragOf({}, {acorn.id()}), delta, 2, {u"Жёлудь перед Дельта"_s}},
        {"a project in the bottom band", testing::dragOf({}, {acorn.id()}), epsilon, 22, {u"Жёлудь после Эпсилон"_s}},
        {"several projects move only the first", testing::dragOf({}, {epsilon.id(), acorn.id()}), alpha, 12, {u"Эпсилон в Альфа"_s}},
        {"meetings anywhere are onto", testing::dragOf({planning.id(), call.id()}, {}), gamma, 1, {u"встречи Планёрка,Созвон → Гамма"_s}},
        {"both kinds call both", testing::dragOf({call.id()}, {acorn.id()}), gamma, 2,
         {u"встречи Созвон → Гамма"_s, u"Жёлудь перед Гамма"_s}},
        {"an undecodable drop calls nothing", std::shared_ptr<QMimeData>(&undecodable, [](QMimeData *) {}), gamma, 12, {}},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        log.calls.clear();
        const QPoint point = sidebar.pointOn(item.row.id(), item.y);
        testing::sendDrag(sidebar.viewport(), QEvent::DragEnter, point, *item.data);
        ASSERT_TRUE(sidebar.drop.target());
        const testing::DragOutcome outcome = testing::sendDrag(sidebar.viewport(), QEvent::Drop, point, *item.data);
        EXPECT_TRUE(outcome.accepted);
        EXPECT_EQ(log.calls, item.calls);
        EXPECT_FALSE(sidebar.drop.target());
    }
}

TEST_F(ProjectRowsTest, ChevronsIndentationAndClicks)
{
    testing::ProjectSidebar sidebar(archive.context());
    sidebar.window.show();
    QStringList calls;
    sidebar.row->onToggleExpanded = [&](const QUuid &id) {
        calls.append(u"раскрыть "_s + sidebar.live(id)->name());
        sidebar.expanded.insert(id);
        sidebar.refresh();
    };
    sidebar.row->onSelect = [&](const QUuid &id) { calls.append(u"выбрать "_s + sidebar.live(id)->name()); };

    // Collapsed: the roots only; a leaf root keeps the chevron's place empty.
    ASSERT_EQ(sidebar.rows.rowCount(), 3);
    const QModelIndex alphaIndex = sidebar.rows.indexOf(alpha.id());
    EXPECT_FALSE(sidebar.row->chevronRect(sidebar.rows.indexOf(acorn.id())).isValid());
    const QRect chevron = sidebar.row->chevronRect(alphaIndex);
    ASSERT_TRUE(chevron.isValid());
    EXPECT_EQ(chevron.size(), QSize(ProjectSourceRow::chevronSize, ProjectSourceRow::chevronSize));
    testing::sendClick(sidebar.viewport(), chevron.center());
    ASSERT_EQ(sidebar.rows.rowCount(), 4);
    testing::sendClick(sidebar.viewport(), sidebar.row->chevronRect(sidebar.rows.indexOf(beta.id())).center());
    ASSERT_EQ(sidebar.rows.rowCount(), 5);
    EXPECT_EQ(sidebar.row->chevronRect(sidebar.rows.indexOf(beta.id())).left() - chevron.left(), 11);
    testing::sendClick(sidebar.viewport(), sidebar.pointOn(gamma.id(), 12));
    EXPECT_EQ(calls, (QStringList{u"раскрыть Альфа"_s, u"раскрыть Бета"_s, u"выбрать Гамма"_s}));
    testing::keepProjectScreenshot(sidebar.window, u"rows-nested"_s);

    // A flat tree has no chevron column and no indentation.
    ProjectActions::deleteProject(alpha, ProjectStore::DeleteStrategy::withSubtree, archive.context(), {});
    ProjectActions::deleteProject(delta, ProjectStore::DeleteStrategy::withSubtree, archive.context(), {});
    archive.project(u"Второй"_s, std::nullopt, 3);
    archive.context().save();
    sidebar.refresh();
    ASSERT_FALSE(sidebar.rows.tree().hasNesting());
    for (int i = 0; i < sidebar.rows.rowCount(); ++i)
        EXPECT_FALSE(sidebar.row->chevronRect(sidebar.rows.index(i)).isValid());
    testing::keepProjectScreenshot(sidebar.window, u"rows-flat"_s);
}

TEST_F(ProjectRowsTest, ContextMenuOffersTheRowsActions)
{
    testing::ProjectSidebar sidebar(archive.context());
    sidebar.expandAll();
    sidebar.window.show();
    QStringList calls;
    sidebar.row->onRename = [&](const QUuid &) { calls.append(u"переименовать"_s); };
    sidebar.row->onDelete = [&](const QUuid &) { calls.append(u"удалить"_s); };
    sidebar.row->onToggleOwnOnly = [&](const QUuid &) { calls.append(u"свои"_s); };
    sidebar.row->onMove = [&](const QUuid &id, const std::optional<QUuid> &parent) {
        calls.append(sidebar.live(id)->name() + u" → "_s + (parent ? sidebar.live(*parent)->name() : u"верх"_s));
    };
    auto titles = [](QMenu *menu) {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts.append(action->isSeparator() ? u"—"_s : action->text());
        return texts;
    };
    auto submenu = [](QMenu *menu) { return menu->actions()[menu->actions().size() - 3]->menu(); };

    std::unique_ptr<QMenu> betaMenu(sidebar.row->contextMenu(sidebar.rows.indexOf(beta.id()), sidebar.view));
    EXPECT_EQ(titles(betaMenu.get()), (QStringList{u"Цвет…"_s, u"Переименовать"_s, u"—"_s, u"Показывать только свои"_s, u"—"_s,
                                                    u"Переместить в…"_s, u"—"_s, u"Удалить проект"_s}));
    EXPECT_EQ(titles(submenu(betaMenu.get())), (QStringList{u"На верхний уровень"_s, u"—"_s, u"Дельта"_s, u"Жёлудь"_s}));
    submenu(betaMenu.get())->actions().first()->trigger();
    submenu(betaMenu.get())->actions().last()->trigger();
    betaMenu->actions()[1]->trigger();
    betaMenu->actions()[3]->trigger();
    betaMenu->actions().last()->trigger();
    EXPECT_EQ(calls, (QStringList{u"Бета → верх"_s, u"Бета → Жёлудь"_s, u"переименовать"_s, u"свои"_s, u"удалить"_s}));

    // A leaf has no own-only item; a root with grandchildren has nowhere to go.
    std::unique_ptr<QMenu> leafMenu(sidebar.row->contextMenu(sidebar.rows.indexOf(acorn.id()), sidebar.view));
    EXPECT_EQ(titles(leafMenu.get()),
              (QStringList{u"Цвет…"_s, u"Переименовать"_s, u"—"_s, u"Переместить в…"_s, u"—"_s, u"Удалить проект"_s}));
    EXPECT_EQ(titles(submenu(leafMenu.get())), (QStringList{u"Альфа"_s, u"Альфа / Бета"_s, u"Дельта"_s, u"Дельта / Эпсилон"_s}));
    std::unique_ptr<QMenu> alphaMenu(sidebar.row->contextMenu(sidebar.rows.indexOf(alpha.id()), sidebar.view));
    EXPECT_TRUE(submenu(alphaMenu.get())->actions().isEmpty());

    // Own-only projects offer the other way; the colour item opens the picker on the project.
    ProjectViewState::save({beta.id()}, ProjectViewState::Key::ownOnly, AppSettings::store());
    sidebar.refresh();
    std::unique_ptr<QMenu> ownMenu(sidebar.row->contextMenu(sidebar.rows.indexOf(beta.id()), sidebar.view));
    EXPECT_EQ(ownMenu->actions()[3]->text(), u"Показывать со вложенными"_s);
    ownMenu->actions().first()->trigger();
    ASSERT_TRUE(sidebar.row->colorPicker());
    EXPECT_TRUE(sidebar.row->colorPicker()->isVisible());
    EXPECT_TRUE(sidebar.row->colorPicker()->windowFlags() & Qt::Popup);
}

TEST_F(ProjectRowsTest, ADragCarriesTheProjectAndAPreviewWithItsDescendants)
{
    testing::ProjectSidebar sidebar(archive.context());
    const std::unique_ptr<QMimeData> data = sidebar.row->dragData(alpha.id());
    EXPECT_EQ(data->formats(), QStringList{ProjectTransfer::contentType()});
    EXPECT_EQ(DraggedID::load(*data, ProjectTransfer::contentType()), QList<QUuid>{alpha.id()});
    EXPECT_EQ(ProjectTransfer::fromMimeData(*data), ProjectTransfer{alpha.id()});

    const QPixmap parent = sidebar.row->dragPreview(alpha.id());
    const QPixmap leaf = sidebar.row->dragPreview(acorn.id());
    ASSERT_FALSE(parent.isNull());
    ASSERT_FALSE(leaf.isNull());
    const QString folder = QStringLiteral(SAYLOOM_BINARY_DIR "/tests/project-screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(parent.save(folder + u"/drag-preview-badge.png"_s));
    EXPECT_TRUE(leaf.save(folder + u"/drag-preview-leaf.png"_s));
}

} // namespace
} // namespace sayloom
