#pragma once

// The project section of a sidebar in a test window: the section header above a tree view with
// the project rows, answering the rows' callbacks the way the main window does (drops file
// meetings, move and place projects, expand the new parent and save), over a real store file and
// a data folder of the test's own.

#include "../../SayloomCore/attachments/MaterialsStoreTest.h"

#include "projects/DraggedID.h"
#include "projects/ProjectActions.h"
#include "projects/ProjectDropModel.h"
#include "projects/ProjectHeaders.h"
#include "projects/ProjectRowsModel.h"
#include "projects/ProjectSourceRow.h"
#include "projects/ProjectStore.h"
#include "projects/ProjectViewState.h"
#include "projects/RecordTransfer.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

namespace sayloom::testing {

// Drag data carrying these meetings and projects, one payload a line per kind.
inline std::unique_ptr<QMimeData> dragOf(const QList<QUuid> &meetings, const QList<QUuid> &projects)
{
    auto data = std::make_unique<QMimeData>();
    if (!meetings.isEmpty())
        data->setData(MeetingTransfer::contentType(), DraggedID::encodeLines(meetings));
    if (!projects.isEmpty())
        data->setData(ProjectTransfer::contentType(), DraggedID::encodeLines(projects));
    return data;
}

// What a synthesised drag event came back with.
struct DragOutcome {
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

inline DragOutcome sendDrag(QWidget *target, QEvent::Type type, QPoint position, const QMimeData &data)
{
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    if (type == QEvent::DragEnter) {
        QDragEnterEvent event(position, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        return {event.isAccepted(), event.dropAction()};
    }
    if (type == QEvent::DragMove) {
        QDragMoveEvent event(position, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        return {event.isAccepted(), event.dropAction()};
    }
    QDropEvent event(QPointF(position), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    return {event.isAccepted(), event.dropAction()};
}

inline void sendDragLeave(QWidget *target)
{
    QDragLeaveEvent event;
    QApplication::sendEvent(target, &event);
}

inline void sendClick(QWidget *target, QPoint position, Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF global = target->mapToGlobal(QPointF(position));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(position), global, button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(position), global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Saves a grab as "<name>.png" in "project-screenshots" of the build folder, kept as test output.
inline bool keepProjectScreenshot(QWidget &widget, const QString &name)
{
    const QString folder = QStringLiteral(SAYLOOM_BINARY_DIR "/tests/project-screenshots");
    QDir().mkpath(folder);
    return widget.grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

class ProjectSidebar {
public:
    explicit ProjectSidebar(ModelContext &context) : m_context(context)
    {
        window.resize(320, 360);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(2);
        header = new ProjectsSectionHeader(&window);
        view = new QTreeView(&window);
        layout->addWidget(header);
        layout->addWidget(view, 1);
        row = new ProjectSourceRow(view, &rows, &drop, &context);
        expanded = ProjectViewState::load(ProjectViewState::Key::expanded, AppSettings::store());

        row->onToggleExpanded = [this](const QUuid &id) {
            if (!expanded.remove(id))
                expanded.insert(id);
            storeExpanded();
        };
        row->onDropMeetings = [this](const QUuid &target, const QList<MeetingTransfer> &meetings) {
            drop.setTarget(std::nullopt);
            QSet<QUuid> ids;
            for (const MeetingTransfer &meeting : meetings)
                ids.insert(meeting.id);
            std::optional<Project> project = live(target);
            if (ids.isEmpty() || !project)
                return;
            QList<Meeting> dropped;
            for (const Meeting &meeting : m_context.fetch<Meeting>()) {
                if (ids.contains(meeting.id()))
                    dropped.append(meeting);
            }
            ProjectActions::addMeetings(dropped, *project, m_context);
            refresh();
        };
        row->onDropProject = [this](const QUuid &target, const QUuid &dragged) { reparent(dragged, target); };
        row->onPlaceProject = [this](const QUuid &target, const QUuid &dragged, ProjectStore::Placement placement) {
            drop.setTarget(std::nullopt);
            std::optional<Project> project = live(dragged);
            std::optional<Project> targetProject = live(target);
            if (!project || !targetProject)
                return;
            if (!ProjectStore::reorder(*project, placement, *targetProject, m_context.fetch<Project>()))
                return;
            if (const std::optional<QUuid> parent = project->parentProjectID())
                expanded.insert(*parent);
            ProjectActions::saveEdit(m_context, QStringLiteral("порядок проектов"));
            storeExpanded();
        };
        row->onMove = [this](const QUuid &id, const std::optional<QUuid> &parent) {
            std::optional<Project> project = live(id);
            if (!project || !ProjectStore::move(*project, parent, rows.tree()))
                return;
            if (parent)
                expanded.insert(*parent);
            ProjectActions::saveEdit(m_context, QStringLiteral("порядок проектов"));
            storeExpanded();
        };
        header->onDropProject = [this](const QUuid &dragged) { reparent(dragged, std::nullopt); };
        refresh();
    }

    void refresh()
    {
        const QList<Project> projects = liveModels(m_context.fetch<Project>());
        rows.reset(projects, expanded, ProjectViewState::load(ProjectViewState::Key::ownOnly, AppSettings::store()));
        header->setCount(projects.size());
    }

    std::optional<Project> live(const QUuid &id)
    {
        for (const Project &project : m_context.fetch<Project>()) {
            if (project.id() == id && project.isLive() && !project.isDeleted())
                return project;
        }
        return std::nullopt;
    }

    // A point in the viewport on the project's row, `y` points below its top edge.
    QPoint pointOn(const QUuid &id, int y) const
    {
        const QRect rect = view->visualRect(rows.indexOf(id));
        return QPoint(rect.left() + rect.width() / 2, rect.top() + y);
    }
    QRect rectOf(const QUuid &id) const { return view->visualRect(rows.indexOf(id)); }
    QWidget *viewport() const { return view->viewport(); }

    void expandAll()
    {
        for (const Project &project : m_context.fetch<Project>())
            expanded.insert(project.id());
        storeExpanded();
    }

    // Declared before the window: the view uses them until it is gone.
    ProjectRowsModel rows;
    ProjectDropModel drop;
    QWidget window;
    ProjectsSectionHeader *header = nullptr;
    QTreeView *view = nullptr;
    ProjectSourceRow *row = nullptr;
    QSet<QUuid> expanded;

private:
    void storeExpanded()
    {
        ProjectViewState::save(expanded, ProjectViewState::Key::expanded, AppSettings::store());
        refresh();
    }

    void reparent(const QUuid &dragged, const std::optional<QUuid> &parent)
    {
        drop.setTarget(std::nullopt);
        std::optional<Project> project = live(dragged);
        if (!project || !ProjectStore::move(*project, parent, rows.tree()))
            return;
        if (parent)
            expanded.insert(*parent);
        ProjectActions::saveEdit(m_context, QStringLiteral("порядок проектов"));
        storeExpanded();
    }

    ModelContext &m_context;
};

// The three-level archive of the sidebar tests: Альфа / Бета / Гамма, Дельта / Эпсилон and
// Жёлудь at the top level, and two meetings.
class ProjectSidebarTest : public MaterialsStoreTest {
protected:
    void SetUp() override
    {
        MaterialsStoreTest::SetUp();
        alpha = archive.project(QStringLiteral("Альфа"), std::nullopt, 0);
        beta = archive.project(QStringLiteral("Бета"), alpha, 0);
        gamma = archive.project(QStringLiteral("Гамма"), beta, 0);
        delta = archive.project(QStringLiteral("Дельта"), std::nullopt, 1);
        epsilon = archive.project(QStringLiteral("Эпсилон"), delta, 0);
        acorn = archive.project(QStringLiteral("Жёлудь"), std::nullopt, 2);
        planning = archive.meeting(QStringLiteral("Планёрка"), 1'700'000'000);
        call = archive.meeting(QStringLiteral("Созвон"), 1'700'100'000);
        archive.context().save();
    }

    // The stored tree of the file, each project as "path" with " / " between the levels, in
    // outline order.
    QStringList storedOutline() const
    {
        auto reopened = archive.openAgain();
        const ProjectTree tree(reopened->mainContext().fetch<Project>());
        QStringList paths;
        for (const ProjectTree::MenuEntry &entry : tree.menuEntries())
            paths.append(entry.path);
        return paths;
    }

    // Null handles until `SetUp` fills them.
    Project alpha{std::shared_ptr<BackingData>()}, beta{std::shared_ptr<BackingData>()}, gamma{std::shared_ptr<BackingData>()},
        delta{std::shared_ptr<BackingData>()}, epsilon{std::shared_ptr<BackingData>()}, acorn{std::shared_ptr<BackingData>()};
    Meeting planning{std::shared_ptr<BackingData>()}, call{std::shared_ptr<BackingData>()};
};

} // namespace sayloom::testing
