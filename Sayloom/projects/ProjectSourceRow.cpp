#include "projects/ProjectSourceRow.h"

#include "interfacekit/KitStyle.h"
#include "projects/DraggedID.h"
#include "projects/ProjectColorPicker.h"
#include "projects/ProjectRowsModel.h"
#include "projects/ProjectViewStyle.h"
#include "projects/ProjectViewTexts.h"

#include <algorithm>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

// A menu title shown as it is: an ampersand is no mnemonic.
QString plainMenuText(QString text)
{
    return text.replace(u'&', u"&&"_s);
}

void fillCapsule(QPainter &painter, const QRectF &rect, const QColor &color)
{
    QPainterPath path;
    const double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

} // namespace

ProjectSourceRow::ProjectSourceRow(QTreeView *view, ProjectRowsModel *rows, ProjectDropModel *drop, ModelContext *context)
    : QStyledItemDelegate(view), m_view(view), m_rows(rows), m_drop(drop), m_context(context)
{
    view->setModel(rows);
    view->setItemDelegate(this);
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setIndentation(0);
    view->setUniformRowHeights(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setDragEnabled(false);
    view->viewport()->setAcceptDrops(true);
    view->viewport()->installEventFilter(this);
    view->setMouseTracking(true);
    connect(drop, &ProjectDropModel::targetChanged, view->viewport(), qOverload<>(&QWidget::update));
}

ProjectSourceRow::~ProjectSourceRow()
{
    if (m_colorPicker)
        m_colorPicker->deleteLater();
}

int ProjectSourceRow::leadingOffset(int level) const
{
    return leadingInset + (m_rows->tree().hasNesting() ? level * indentStep : 0);
}

QRect ProjectSourceRow::chevronRect(const QModelIndex &index) const
{
    const ProjectTree::VisibleRow *row = m_rows->row(index);
    if (!row || !row->hasChildren || !m_rows->tree().hasNesting())
        return QRect();
    const QRect rect = m_view->visualRect(index);
    return QRect(rect.left() + leadingOffset(row->level), rect.center().y() - chevronSize / 2, chevronSize, chevronSize);
}

QRect ProjectSourceRow::insertionLineRect(const QModelIndex &index, ProjectDropZone zone) const
{
    const ProjectTree::VisibleRow *row = m_rows->row(index);
    if (!row || zone == ProjectDropZone::onto)
        return QRect();
    const QRect rect = m_view->visualRect(index);
    const int left = rect.left() + leadingInset + row->level * indentStep;
    const int top = zone == ProjectDropZone::before ? rect.top() : rect.bottom() - 1;
    return QRect(left, top, rect.right() - left + 1, 2);
}

QSize ProjectSourceRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(rowHeight, QFontMetrics(option.font).height() + 2));
    return size;
}

void ProjectSourceRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ProjectTree::VisibleRow *row = m_rows->row(index);
    const std::optional<Project> project = m_rows->project(index);
    if (!row || !project)
        return;
    const QPalette &palette = option.palette;
    const QColor color = ProjectViewStyle::projectColor(*project, palette);
    const std::optional<ProjectDropZone> zone = m_drop->zone(row->node.id);
    const bool onto = zone == ProjectDropZone::onto;
    const QRect rect = option.rect;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected) {
        QPainterPath selection;
        selection.addRoundedRect(QRectF(rect).adjusted(2, 1, -2, -1), 6, 6);
        painter->fillPath(selection, KitColors::secondary(palette, 0.18));
    }
    if (onto) {
        const QRectF highlight = QRectF(rect).adjusted(1.75, 0.75, -1.75, -0.75);
        QPainterPath path;
        path.addRoundedRect(highlight, 7, 7);
        painter->fillPath(path, KitColors::withOpacity(color, 0.22));
        painter->setPen(QPen(KitColors::withOpacity(color, 0.85), 1.5));
        painter->drawPath(path);
    }

    int x = rect.left() + leadingOffset(row->level);
    if (m_rows->tree().hasNesting()) {
        if (row->hasChildren) {
            const QPixmap chevron = ProjectViewStyle::symbol(row->isExpanded ? u"chevron.down"_s : u"chevron.right"_s,
                                                             KitColors::secondary(palette), 10);
            const QRect chevronArea(x, rect.center().y() - chevronSize / 2, chevronSize, chevronSize);
            if (!chevron.isNull()) {
                const QSize logical = chevron.deviceIndependentSize().toSize();
                painter->drawPixmap(QRect(QPoint(0, 0), logical).translated(chevronArea.center() - QRect(QPoint(0, 0), logical).center()),
                                    chevron);
            }
        }
        x += chevronSize + spacing;
    }

    const QPixmap icon = ProjectViewStyle::symbol(onto ? u"folder.fill.badge.plus"_s : u"folder.fill"_s, color, iconSize);
    if (!icon.isNull())
        painter->drawPixmap(QRect(x, rect.center().y() - iconSize / 2, iconSize, iconSize), icon);
    x += iconSize + 6;

    QFont font = option.font;
    font.setWeight(onto ? QFont::DemiBold : QFont::Normal);
    painter->setFont(font);
    painter->setPen(palette.color(QPalette::Text));
    const QRect textRect(x, rect.top(), std::max(0, rect.right() - x - 4), rect.height());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(font).elidedText(project->name(), Qt::ElideRight, textRect.width()));

    if (zone && *zone != ProjectDropZone::onto)
        fillCapsule(*painter, QRectF(insertionLineRect(index, *zone)), ProjectViewStyle::accent(palette));
    painter->restore();
}

std::unique_ptr<QMimeData> ProjectSourceRow::dragData(const QUuid &project) const
{
    auto data = std::make_unique<QMimeData>();
    data->setData(ProjectTransfer::contentType(), DraggedID::encodeLines({project}));
    return data;
}

QPixmap ProjectSourceRow::dragPreview(const QUuid &projectID) const
{
    const std::optional<Project> project = m_rows->project(projectID);
    if (!project)
        return QPixmap();
    const QPalette palette = m_view->palette();
    const QColor color = ProjectViewStyle::projectColor(*project, palette);
    const QFont font = TextStyles::font(TextStyle::callout);
    QFont badgeFont = TextStyles::font(TextStyle::caption, QFont::DemiBold);
    const QString name = QFontMetrics(font).elidedText(project->name(), Qt::ElideRight, 240);
    const QString badge = ProjectViewTexts::dragBadge(m_rows->tree(), projectID);

    const QFontMetrics metrics(font);
    const QFontMetrics badgeMetrics(badgeFont);
    const int iconSide = 14;
    const QSize badgeSize = badge.isEmpty() ? QSize() : QSize(badgeMetrics.horizontalAdvance(badge) + 10, badgeMetrics.height() + 2);
    const int contentHeight = std::max({iconSide, metrics.height(), badgeSize.height()});
    int width = 10 + iconSide + 6 + metrics.horizontalAdvance(name) + 10;
    if (!badge.isEmpty())
        width += 6 + badgeSize.width();
    const QSize size(width, contentHeight + 12);

    const qreal ratio = m_view->devicePixelRatioF();
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 8, 8);
    painter.fillPath(shape, palette.color(QPalette::Window));
    painter.fillPath(shape, KitColors::withOpacity(color, 0.22));
    painter.setPen(QPen(KitColors::withOpacity(color, 0.5), 1));
    painter.drawPath(shape);

    int x = 10;
    const int middle = size.height() / 2;
    const QPixmap icon = ProjectViewStyle::symbol(u"folder.fill"_s, color, iconSide);
    if (!icon.isNull())
        painter.drawPixmap(QRect(x, middle - iconSide / 2, iconSide, iconSide), icon);
    x += iconSide + 6;
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(QRect(x, 0, metrics.horizontalAdvance(name), size.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    x += metrics.horizontalAdvance(name) + 6;
    if (!badge.isEmpty()) {
        const QRectF badgeRect(x, middle - badgeSize.height() / 2.0, badgeSize.width(), badgeSize.height());
        fillCapsule(painter, badgeRect, color);
        painter.setFont(badgeFont);
        painter.setPen(Qt::white);
        painter.drawText(badgeRect, Qt::AlignCenter, badge);
    }
    painter.end();
    return pixmap;
}

QMenu *ProjectSourceRow::contextMenu(const QModelIndex &index, QWidget *parent) const
{
    const ProjectTree::VisibleRow *row = m_rows->row(index);
    if (!row)
        return nullptr;
    const QUuid id = row->node.id;
    auto *self = const_cast<ProjectSourceRow *>(this);
    const QColor iconColor = KitColors::secondary(m_view->palette());
    auto icon = [&](const QString &symbol) { return ProjectViewStyle::symbolIcon(symbol, iconColor); };

    auto *menu = new QMenu(parent);
    menu->addAction(icon(u"paintpalette"_s), u"Цвет…"_s, self, [self, id] { self->showColorPicker(id); });
    menu->addAction(icon(u"pencil"_s), u"Переименовать"_s, self, [self, id] {
        if (self->onRename)
            self->onRename(id);
    });
    if (row->hasChildren) {
        menu->addSeparator();
        const bool ownOnly = m_rows->isOwnOnly(id);
        menu->addAction(icon(ProjectViewTexts::ownOnlyMenuSymbol(ownOnly)), ProjectViewTexts::ownOnlyMenuTitle(ownOnly), self,
                        [self, id] {
                            if (self->onToggleOwnOnly)
                                self->onToggleOwnOnly(id);
                        });
    }
    menu->addSeparator();
    QMenu *moveMenu = menu->addMenu(icon(u"arrow.turn.down.right"_s), u"Переместить в…"_s);
    const ProjectViewTexts::MoveMenu targets = ProjectViewTexts::moveMenu(m_rows->tree(), id);
    if (targets.offersTopLevel) {
        moveMenu->addAction(u"На верхний уровень"_s, self, [self, id] {
            if (self->onMove)
                self->onMove(id, std::nullopt);
        });
        if (!targets.targets.isEmpty())
            moveMenu->addSeparator();
    }
    for (const ProjectTree::MenuEntry &entry : targets.targets) {
        const QUuid parentID = entry.id;
        moveMenu->addAction(plainMenuText(entry.path), self, [self, id, parentID] {
            if (self->onMove)
                self->onMove(id, parentID);
        });
    }
    menu->addSeparator();
    QAction *remove = menu->addAction(icon(u"trash"_s), u"Удалить проект"_s, self, [self, id] {
        if (self->onDelete)
            self->onDelete(id);
    });
    remove->setProperty("destructive", true);
    return menu;
}

ProjectColorPicker *ProjectSourceRow::showColorPicker(const QUuid &projectID)
{
    const std::optional<Project> project = m_rows->project(projectID);
    if (!project || !m_context)
        return nullptr;
    if (m_colorPicker)
        m_colorPicker->close();
    auto *picker = new ProjectColorPicker(*project, m_context, m_view);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &ProjectColorPicker::colorPicked, m_view->viewport(), qOverload<>(&QWidget::update));
    m_colorPicker = picker;
    const QModelIndex index = m_rows->indexOf(projectID);
    const QRect rect = index.isValid() ? m_view->visualRect(index) : m_view->viewport()->rect();
    const QPoint anchor = m_view->viewport()->mapToGlobal(QPoint(rect.right(), rect.top()));
    picker->adjustSize();
    picker->move(anchor + QPoint(4, -picker->height() / 2 + rect.height() / 2));
    picker->show();
    return picker;
}

void ProjectSourceRow::startDrag(const QUuid &project)
{
    auto *drag = new QDrag(m_view);
    drag->setMimeData(dragData(project).release());
    const QPixmap preview = dragPreview(project);
    drag->setPixmap(preview);
    drag->setHotSpot(QPoint(12, int(preview.deviceIndependentSize().height() / 2)));
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void ProjectSourceRow::leaveHoveredRow()
{
    if (m_hovered)
        m_drop->setZone(std::nullopt, *m_hovered);
    m_hovered.reset();
}

void ProjectSourceRow::dragMoved(QDragMoveEvent *event, bool entered)
{
    const QMimeData *data = event->mimeData();
    const bool carriesProject = data && data->hasFormat(ProjectTransfer::contentType());
    const bool carriesMeetings = data && data->hasFormat(MeetingTransfer::contentType());
    if (!carriesProject && !carriesMeetings) {
        event->ignore();
        return;
    }
    const QPoint position = event->position().toPoint();
    const QModelIndex index = m_view->indexAt(position);
    const ProjectTree::VisibleRow *row = m_rows->row(index);
    if (!row) {
        // Below the last row: nothing to drop on, but the drag stays with the view.
        leaveHoveredRow();
        if (entered)
            event->accept();
        else
            event->ignore();
        return;
    }
    const QRect rect = m_view->visualRect(index);
    const ProjectDropZone zone =
        projectDropZone(position.y() - rect.top(), rect.height(), carriesProject, row->isExpanded && row->hasChildren);
    const std::optional<QUuid> previous = m_hovered;
    m_hovered = row->node.id;
    m_drop->setZone(zone, row->node.id);
    if (previous && *previous != row->node.id)
        m_drop->setZone(std::nullopt, *previous);
    event->setDropAction(carriesProject ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void ProjectSourceRow::dropped(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    const bool carriesProject = data && data->hasFormat(ProjectTransfer::contentType());
    const QPoint position = event->position().toPoint();
    const QModelIndex index = m_view->indexAt(position);
    const ProjectTree::VisibleRow *row = m_rows->row(index);
    if (!row || !data) {
        leaveHoveredRow();
        event->ignore();
        return;
    }
    const QUuid target = row->node.id;
    const QRect rect = m_view->visualRect(index);
    const ProjectDropZone zone =
        projectDropZone(position.y() - rect.top(), rect.height(), carriesProject, row->isExpanded && row->hasChildren);
    m_drop->setZone(std::nullopt, target);
    leaveHoveredRow();
    event->setDropAction(carriesProject ? Qt::MoveAction : Qt::CopyAction);
    event->accept();

    const QList<QUuid> meetingIDs = DraggedID::load(*data, MeetingTransfer::contentType());
    const QList<QUuid> projectIDs = DraggedID::load(*data, ProjectTransfer::contentType());
    if (!meetingIDs.isEmpty() && onDropMeetings) {
        QList<MeetingTransfer> meetings;
        for (const QUuid &id : meetingIDs)
            meetings.append(MeetingTransfer{id});
        onDropMeetings(target, meetings);
    }
    if (projectIDs.isEmpty())
        return;
    const QUuid dragged = projectIDs.first();
    switch (zone) {
    case ProjectDropZone::before:
        if (onPlaceProject)
            onPlaceProject(target, dragged, ProjectStore::Placement::before);
        break;
    case ProjectDropZone::onto:
        if (onDropProject)
            onDropProject(target, dragged);
        break;
    case ProjectDropZone::after:
        if (onPlaceProject)
            onPlaceProject(target, dragged, ProjectStore::Placement::after);
        break;
    }
}

bool ProjectSourceRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view->viewport())
        return QStyledItemDelegate::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const QPoint position = mouse->position().toPoint();
        const QModelIndex index = m_view->indexAt(position);
        const ProjectTree::VisibleRow *row = m_rows->row(index);
        if (!row)
            break;
        if (chevronRect(index).contains(position)) {
            if (onToggleExpanded)
                onToggleExpanded(row->node.id);
            return true;
        }
        m_pressed = row->node.id;
        m_pressPosition = position;
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton))
            break;
        if ((mouse->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
            return true;
        const QUuid dragged = *m_pressed;
        m_pressed.reset();
        startDrag(dragged);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !m_pressed)
            break;
        const QUuid pressed = *m_pressed;
        m_pressed.reset();
        const ProjectTree::VisibleRow *row = m_rows->row(m_view->indexAt(mouse->position().toPoint()));
        if (row && row->node.id == pressed && onSelect)
            onSelect(pressed);
        break;
    }
    case QEvent::ContextMenu: {
        auto *request = static_cast<QContextMenuEvent *>(event);
        const QModelIndex index = m_view->indexAt(request->pos());
        std::unique_ptr<QMenu> menu(contextMenu(index, m_view));
        if (!menu)
            return true;
        menu->exec(request->globalPos());
        return true;
    }
    case QEvent::DragEnter:
        dragMoved(static_cast<QDragEnterEvent *>(event), true);
        return true;
    case QEvent::DragMove:
        dragMoved(static_cast<QDragMoveEvent *>(event), false);
        return true;
    case QEvent::DragLeave:
        leaveHoveredRow();
        return true;
    case QEvent::Drop:
        dropped(static_cast<QDropEvent *>(event));
        return true;
    default:
        break;
    }
    return false;
}

} // namespace sayloom
