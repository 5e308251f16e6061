#include "projects/ProjectStatusBadge.h"

#include "interfacekit/KitStyle.h"
#include "projects/ProjectViewStyle.h"
#include "projects/ProjectViewTexts.h"

#include <algorithm>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace sayloom {

namespace {

constexpr int dotSize = 7;
constexpr int gap = 5;
constexpr int horizontalPadding = 9;
constexpr int verticalPadding = 4;

QFont badgeFont()
{
    return TextStyles::font(TextStyle::caption, QFont::Medium);
}

} // namespace

ProjectStatusBadge::ProjectStatusBadge(Project::Status status, QWidget *parent) : QWidget(parent), m_status(status)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProjectStatusBadge::setStatus(Project::Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    updateGeometry();
    update();
}

QColor ProjectStatusBadge::color() const
{
    return ProjectViewStyle::statusColor(ProjectViewTexts::statusTint(m_status), palette());
}

QSize ProjectStatusBadge::sizeHint() const
{
    const QFontMetrics metrics(badgeFont());
    const int width = horizontalPadding + dotSize + gap + metrics.horizontalAdvance(text()) + horizontalPadding;
    return QSize(width, std::max(dotSize, metrics.height()) + 2 * verticalPadding);
}

void ProjectStatusBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = color();
    const QRectF area = QRectF(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.fillPath(capsule, KitColors::withOpacity(tint, 0.14));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(QRectF(horizontalPadding, area.center().y() - dotSize / 2.0, dotSize, dotSize));
    painter.setFont(badgeFont());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(horizontalPadding + dotSize + gap, 0, area.width() - horizontalPadding - dotSize - gap, area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

void ProjectStatusBadge::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace sayloom
