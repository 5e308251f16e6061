#pragma once

#include "projects/ProjectColorPicker.h"
#include "projects/ProjectDropModel.h"
#include "projects/ProjectStore.h"
#include "projects/RecordTransfer.h"

#include <QList>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QTreeView;

namespace sayloom {

class ModelContext;
class ProjectRowsModel;

// The rows of the project tree in the sidebar: the delegate that paints a project row (disclosure
// chevron, indentation by level, the coloured folder, the name, drop highlight and insertion
// lines) and the controller of the tree view's events (chevron clicks, selection clicks, the drag
// of a project, drops of meetings and projects, the context menu and the colour popover). It
// changes the store only through the colour picker; everything else is reported through the
// callbacks, each with the id of the row's project, and the main window answers them.
class ProjectSourceRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 24;
    static constexpr int indentStep = 11;   // per level, also of the insertion lines
    static constexpr int chevronSize = 11;
    static constexpr int spacing = 3;
    static constexpr int iconSize = 16;
    static constexpr int leadingInset = 6;   // before the chevron column and the insertion lines

    // Takes over the view's painting and events; the view keeps its own selection.
    ProjectSourceRow(QTreeView *view, ProjectRowsModel *rows, ProjectDropModel *drop, ModelContext *context);
    ~ProjectSourceRow() override;

    std::function<void(const QUuid &project)> onToggleExpanded;
    std::function<void(const QUuid &project)> onToggleOwnOnly;
    std::function<void(const QUuid &project)> onRename;
    std::function<void(const QUuid &project)> onDelete;
    std::function<void(const QUuid &project)> onSelect;
    std::function<void(const QUuid &target, const QList<MeetingTransfer> &meetings)> onDropMeetings;
    std::function<void(const QUuid &target, const QUuid &dragged)> onDropProject;
    std::function<void(const QUuid &target, const QUuid &dragged, ProjectStore::Placement placement)> onPlaceProject;
    // The row's project moves under `newParent` (none: the top level).
    std::function<void(const QUuid &project, const std::optional<QUuid> &newParent)> onMove;

    // The chevron's place in a row (in the view's viewport); empty for a row without children.
    QRect chevronRect(const QModelIndex &index) const;
    // Where the insertion line of a before or after drop is drawn; empty for onto.
    QRect insertionLineRect(const QModelIndex &index, ProjectDropZone zone) const;
    // What a drag of the project carries and shows.
    std::unique_ptr<QMimeData> dragData(const QUuid &project) const;
    QPixmap dragPreview(const QUuid &project) const;
    // The row's context menu, owned by the caller.
    QMenu *contextMenu(const QModelIndex &index, QWidget *parent) const;
    // Opens the colour popover of the project at its row's trailing edge.
    ProjectColorPicker *showColorPicker(const QUuid &project);
    ProjectColorPicker *colorPicker() const { return m_colorPicker; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dragMoved(QDragMoveEvent *event, bool entered);
    void dropped(QDropEvent *event);
    void leaveHoveredRow();
    void startDrag(const QUuid &project);
    int leadingOffset(int level) const;

    QTreeView *m_view;
    ProjectRowsModel *m_rows;
    ProjectDropModel *m_drop;
    ModelContext *m_context;
    QPointer<ProjectColorPicker> m_colorPicker;
    std::optional<QUuid> m_hovered;
    std::optional<QUuid> m_pressed;
    QPoint m_pressPosition;
};

} // namespace sayloom
