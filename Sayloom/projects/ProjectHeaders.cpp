#include "projects/ProjectHeaders.h"

#include "editing/RussianTexts.h"
#include "interfacekit/KitStyle.h"
#include "projects/DraggedID.h"
#include "projects/ProjectStatusBadge.h"
#include "projects/ProjectViewStyle.h"
#include "projects/ProjectViewTexts.h"
#include "projects/RecordTransfer.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

bool carriesProject(const QMimeData *data)
{
    return data && data->hasFormat(ProjectTransfer::contentType());
}

void fillRounded(QWidget *widget, double radius, const QColor &color)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(widget->rect()), radius, radius);
    painter.fillPath(path, color);
}

// The project's folder on a tile of its colour.
class FolderTile : public QWidget {
public:
    explicit FolderTile(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(28, 28);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setPaletteIndex(int index)
    {
        m_index = index;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor color = ProjectViewStyle::paletteColor(m_index, palette());
        fillRounded(this, 6, KitColors::withOpacity(color, 0.22));
        QPainter painter(this);
        const QPixmap folder = ProjectViewStyle::symbol(u"folder.fill"_s, color, 14);
        if (!folder.isNull())
            painter.drawPixmap(QRect(7, 7, 14, 14), folder);
    }

private:
    int m_index = 0;
};

QLabel *passiveLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// ---- ProjectsSectionHeader ----------------------------------------------------------------------

ProjectsSectionHeader::ProjectsSectionHeader(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 17, 4);
    layout->setSpacing(8);
    m_title = new QLabel(u"Проекты"_s, this);
    m_create = new QToolButton(this);
    m_create->setAutoRaise(true);
    m_create->setIcon(ProjectViewStyle::symbolIcon(u"folder.badge.plus"_s, KitColors::secondary(palette())));
    m_create->setToolTip(u"Новый проект"_s);
    QSizePolicy keepsPlace = m_create->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    m_create->setSizePolicy(keepsPlace);
    m_create->hide();
    connect(m_create, &QToolButton::clicked, this, [this] {
        if (onCreate)
            onCreate();
    });
    m_count = new QLabel(this);
    m_count->setFont(TextStyles::font(TextStyle::caption));
    KitColors::setTextColor(m_count, KitColors::secondary(palette()));
    layout->addWidget(m_title);
    layout->addStretch(1);
    layout->addWidget(m_create);
    layout->addWidget(m_count);
    setCount(0);
}

void ProjectsSectionHeader::setCount(qint64 count)
{
    m_count->setText(QLocale().toString(count));
}

QString ProjectsSectionHeader::countText() const
{
    return m_count->text();
}

void ProjectsSectionHeader::setHovered(bool hovered)
{
    m_hovered = hovered;
    m_create->setVisible(hovered);
}

void ProjectsSectionHeader::setTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    update();
}

void ProjectsSectionHeader::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void ProjectsSectionHeader::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void ProjectsSectionHeader::dragEnterEvent(QDragEnterEvent *event)
{
    if (!carriesProject(event->mimeData())) {
        event->ignore();
        return;
    }
    setTargeted(true);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ProjectsSectionHeader::dragMoveEvent(QDragMoveEvent *event)
{
    if (!carriesProject(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ProjectsSectionHeader::dragLeaveEvent(QDragLeaveEvent *event)
{
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void ProjectsSectionHeader::dropEvent(QDropEvent *event)
{
    setTargeted(false);
    if (!carriesProject(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const QList<QUuid> ids = DraggedID::load(*event->mimeData(), ProjectTransfer::contentType());
    if (!ids.isEmpty() && onDropProject)
        onDropProject(ids.first());
}

void ProjectsSectionHeader::paintEvent(QPaintEvent *)
{
    if (m_targeted)
        fillRounded(this, 6, KitColors::withOpacity(ProjectViewStyle::accent(palette()), 0.18));
}

// ---- ProjectColumnHeader ------------------------------------------------------------------------

ProjectColumnHeader::ProjectColumnHeader(QWidget *parent) : QAbstractButton(parent)
{
    setToolTip(u"Открыть карточку проекта"_s);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(10);

    auto *tile = new FolderTile(this);
    m_tile = tile;
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_breadcrumb = passiveLabel(this);
    m_breadcrumb->setFont(TextStyles::font(TextStyle::caption));
    m_name = passiveLabel(this);
    m_name->setFont(TextStyles::font(TextStyle::body, QFont::DemiBold));
    auto *facts = new QHBoxLayout;
    facts->setSpacing(6);
    m_badge = new ProjectStatusBadge(Project::Status::active, this);
    m_count = passiveLabel(this);
    m_count->setFont(TextStyles::font(TextStyle::caption));
    facts->addWidget(m_badge, 0, Qt::AlignVCenter);
    facts->addWidget(m_count, 0, Qt::AlignVCenter);
    facts->addStretch(1);
    column->addWidget(m_breadcrumb);
    column->addWidget(m_name);
    column->addLayout(facts);
    row->addLayout(column, 1);

    m_switch = new QToolButton(this);
    m_switch->setAutoRaise(true);
    m_switch->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_switch->setFont(TextStyles::font(TextStyle::caption));
    connect(m_switch, &QToolButton::clicked, this, [this] {
        if (onToggleOwnOnly)
            onToggleOwnOnly();
    });
    row->addWidget(m_switch, 0, Qt::AlignVCenter);

    m_overview = passiveLabel(this);
    m_overview->setToolTip(u"Открыть карточку проекта"_s);
    row->addWidget(m_overview, 0, Qt::AlignVCenter);

    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onOpenOverview)
            onOpenOverview();
    });
    refresh();
}

ProjectColumnHeader::Content ProjectColumnHeader::contentFor(const Project &project, const QStringList &ancestors,
                                                             qint64 meetingCount, bool hasSubprojects, bool isOwnOnly,
                                                             bool isOverviewActive)
{
    return Content{project.name(), project.status(), ProjectViewTexts::paletteIndex(project), ancestors,
                   meetingCount, hasSubprojects, isOwnOnly, isOverviewActive};
}

void ProjectColumnHeader::setContent(const Content &content)
{
    m_content = content;
    refresh();
}

void ProjectColumnHeader::refresh()
{
    const QPalette &colors = palette();
    static_cast<FolderTile *>(m_tile)->setPaletteIndex(m_content.paletteIndex);
    const QString crumb = ProjectViewTexts::breadcrumb(m_content.ancestors);
    m_breadcrumb->setText(crumb);
    m_breadcrumb->setVisible(!m_content.ancestors.isEmpty());
    KitColors::setTextColor(m_breadcrumb, KitColors::secondary(colors));
    m_name->setText(m_content.name);
    m_badge->setStatus(m_content.status);
    m_count->setText(meetingsCountText(m_content.meetingCount));
    KitColors::setTextColor(m_count, KitColors::secondary(colors));

    m_switch->setVisible(m_content.hasSubprojects);
    m_switch->setText(ProjectViewTexts::ownOnlySwitchTitle(m_content.isOwnOnly));
    m_switch->setIcon(ProjectViewStyle::symbolIcon(ProjectViewTexts::ownOnlySwitchSymbol(m_content.isOwnOnly),
                                                   KitColors::secondary(colors), 12));
    m_switch->setToolTip(ProjectViewTexts::ownOnlySwitchToolTip(m_content.isOwnOnly));

    const QColor symbolColor = m_content.isOverviewActive ? KitColors::brandTeal(colors) : KitColors::secondary(colors);
    m_overview->setPixmap(ProjectViewStyle::symbol(u"info.circle"_s, symbolColor, 16));
    update();
}

void ProjectColumnHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_content.isOverviewActive)
        painter.fillRect(rect(), KitColors::withOpacity(KitColors::brandTeal(palette()), 0.1));
    else if (m_hovering)
        painter.fillRect(rect(), KitColors::secondary(palette(), 0.08));
}

void ProjectColumnHeader::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ProjectColumnHeader::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ProjectColumnHeader::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QAbstractButton::changeEvent(event);
}

} // namespace sayloom
