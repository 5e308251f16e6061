#include "projects/ProjectColorPicker.h"

#include "interfacekit/KitStyle.h"
#include "projects/ProjectActions.h"
#include "projects/ProjectStore.h"
#include "projects/ProjectViewStyle.h"
#include "projects/ProjectViewTexts.h"

#include <algorithm>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString title = u"Цвет проекта"_s;

QFont titleFont()
{
    return TextStyles::font(TextStyle::body, QFont::DemiBold);
}

constexpr int rows = (ProjectViewTexts::paletteCount + ProjectColorPicker::columns - 1) / ProjectColorPicker::columns;
constexpr int gridWidth = ProjectColorPicker::columns * ProjectColorPicker::cellSize + (ProjectColorPicker::columns - 1) * ProjectColorPicker::cellSpacing;
constexpr int gridHeight = rows * ProjectColorPicker::cellSize + (rows - 1) * ProjectColorPicker::cellSpacing;

} // namespace

ProjectColorPicker::ProjectColorPicker(const Project &project, ModelContext *context, QWidget *parent)
    : QWidget(parent, Qt::Popup), m_project(project), m_context(context)
{
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAutoFillBackground(true);
    resize(sizeHint());
}

int ProjectColorPicker::gridTop() const
{
    return padding + QFontMetrics(titleFont()).height() + 10;
}

QSize ProjectColorPicker::sizeHint() const
{
    const int width = std::max(gridWidth, QFontMetrics(titleFont()).horizontalAdvance(title));
    return QSize(width + 2 * padding, gridTop() + gridHeight + padding);
}

int ProjectColorPicker::ringIndex() const
{
    return ProjectViewTexts::paletteIndex(m_project);
}

QRect ProjectColorPicker::cellRect(int index) const
{
    const int left = (width() - gridWidth) / 2;
    const int column = index % columns;
    const int row = index / columns;
    return QRect(left + column * (cellSize + cellSpacing), gridTop() + row * (cellSize + cellSpacing), cellSize, cellSize);
}

void ProjectColorPicker::pick(int index)
{
    if (index < 0 || index >= ProjectViewTexts::paletteCount)
        return;
    if (!m_project.isLive() || !m_context)
        return;
    ProjectStore::setColorIndex(m_project, index);
    ProjectActions::saveEdit(*m_context, u"цвет проекта"_s);
    update();
    Q_EMIT colorPicked(index);
}

void ProjectColorPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();
    painter.setFont(titleFont());
    painter.setPen(colors.color(QPalette::WindowText));
    painter.drawText(QRect(padding, padding, width() - 2 * padding, QFontMetrics(titleFont()).height()),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
    const int ring = ringIndex();
    for (int index = 0; index < ProjectViewTexts::paletteCount; ++index) {
        const QRectF cell = cellRect(index);
        const QPointF center = cell.center();
        const double radius = swatchSize / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(ProjectViewStyle::paletteColor(index, colors));
        painter.drawEllipse(center, radius, radius);
        if (index == ring) {
            // A 2-point ring 3 points outside the circle.
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(KitColors::primary(colors), 2));
            painter.drawEllipse(center, radius + 3 + 1, radius + 3 + 1);
        }
    }
}

void ProjectColorPicker::mousePressEvent(QMouseEvent *event)
{
    if (!rect().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    for (int index = 0; index < ProjectViewTexts::paletteCount; ++index) {
        if (cellRect(index).contains(event->position().toPoint())) {
            pick(index);
            return;
        }
    }
}

} // namespace sayloom
