#include "calendar/ActivityCalendarView.h"

#include "calendar/ActivityCalendarStrip.h"
#include "interfacekit/KitStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace Strip = ActivityCalendarStrip;

namespace {

constexpr double headerSpacing = 10;
const QStringList weekdayNames = {u"пн"_s, u"вт"_s, u"ср"_s, u"чт"_s, u"пт"_s, u"сб"_s, u"вс"_s};

QFont titleFont()
{
    return TextStyles::font(TextStyle::callout, QFont::DemiBold);
}

QFont captionFont()
{
    return TextStyles::font(TextStyle::caption);
}

QFont smallFont()
{
    QFont font = TextStyles::font(TextStyle::caption);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

// One day of the strip as the accessibility tree sees it: a button named by its tooltip, selected
// when it is the shown day.
class ActivityCellAccessible : public QAccessibleInterface {
public:
    ActivityCellAccessible(ActivityCalendarView *view, ActivityCalendarView::CellIndex cell) : m_view(view), m_cell(cell) {}

    bool isValid() const override { return m_view && m_view->dayAt(m_cell).has_value(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view->windowHandle(); }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? m_view->tooltipText(m_cell) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        const QRect local = m_view->cellRect(m_cell).toAlignedRect();
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.selectable = true;
        state.selected = m_view->isSelected(m_cell);
        return state;
    }

private:
    ActivityCalendarView *m_view;
    ActivityCalendarView::CellIndex m_cell;
};

class ActivityStripAccessible : public QAccessibleWidget {
public:
    explicit ActivityStripAccessible(ActivityCalendarView *view) : QAccessibleWidget(view, QAccessible::Table) {}

    int childCount() const override { return int(strip()->presentCells().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<ActivityCalendarView::CellIndex> cells = strip()->presentCells();
        if (index < 0 || index >= cells.size())
            return nullptr;
        // Each day's interface is made once and kept by the accessibility cache.
        const quint64 key = quint64(index);
        auto found = m_children.find(key);
        if (found == m_children.end()) {
            auto *cell = new ActivityCellAccessible(strip(), cells[index]);
            found = m_children.insert(key, QAccessible::registerAccessibleInterface(cell));
        }
        return QAccessible::accessibleInterface(*found);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_children.cbegin(); it != m_children.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return int(it.key());
        }
        return -1;
    }
    ~ActivityStripAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }

private:
    ActivityCalendarView *strip() const { return static_cast<ActivityCalendarView *>(widget()); }
    mutable QHash<quint64, QAccessible::Id> m_children;
};

QAccessibleInterface *stripAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(ActivityCalendarView::staticMetaObject.className()) && object && object->isWidgetType())
        return new ActivityStripAccessible(static_cast<ActivityCalendarView *>(object));
    return nullptr;
}

} // namespace

ActivityCalendarView::ActivityCalendarView(QWidget *parent) : QWidget(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(stripAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(u"Последние 30 дней"_s);
}

void ActivityCalendarView::setCalendar(const ActivityCalendar &calendar)
{
    m_calendar = calendar;
    m_hovered.reset();
    m_pressed.reset();
    updateGeometry();
    update();
}

void ActivityCalendarView::setSelectedDay(Date day)
{
    m_selectedDay = day;
    update();
}

void ActivityCalendarView::setTimeZone(const QTimeZone &zone)
{
    m_zone = zone;
    update();
}

QString ActivityCalendarView::summaryText() const
{
    return Strip::summaryText(m_calendar, m_zone);
}

QString ActivityCalendarView::tooltipText(CellIndex index) const
{
    const std::optional<ActivityCalendar::Day> day = dayAt(index);
    return day ? Strip::tooltipText(*day, m_zone) : QString();
}

double ActivityCalendarView::gridTop() const
{
    const double header = std::max(QFontMetricsF(titleFont()).height(), QFontMetricsF(captionFont()).height());
    return header + headerSpacing;
}

double ActivityCalendarView::cellWidth() const
{
    return std::max((width() - Strip::labelColumnWidth - 7 * Strip::spacing) / 7, 0.0);
}

QRectF ActivityCalendarView::cellRect(CellIndex index) const
{
    const double weekdayRow = QFontMetricsF(smallFont()).height();
    const double top = gridTop() + weekdayRow + Strip::spacing + index.row * (Strip::cellHeight + Strip::spacing);
    const double left = Strip::labelColumnWidth + Strip::spacing + index.column * (cellWidth() + Strip::spacing);
    return QRectF(left, top, cellWidth(), Strip::cellHeight);
}

std::optional<ActivityCalendar::Day> ActivityCalendarView::dayAt(CellIndex index) const
{
    if (index.row < 0 || index.row >= m_calendar.weeks.size())
        return std::nullopt;
    const auto &row = m_calendar.weeks[index.row];
    if (index.column < 0 || index.column >= row.size())
        return std::nullopt;
    return row[index.column];
}

std::optional<ActivityCalendarView::CellIndex> ActivityCalendarView::cellAt(const QPointF &point) const
{
    for (int row = 0; row < m_calendar.weeks.size(); ++row) {
        for (int column = 0; column < 7; ++column) {
            const CellIndex index{row, column};
            if (cellRect(index).contains(point) && dayAt(index))
                return index;
        }
    }
    return std::nullopt;
}

bool ActivityCalendarView::isSelected(CellIndex index) const
{
    const std::optional<ActivityCalendar::Day> day = dayAt(index);
    return day && day->date == m_selectedDay;
}

QList<ActivityCalendarView::CellIndex> ActivityCalendarView::presentCells() const
{
    QList<CellIndex> cells;
    for (int row = 0; row < m_calendar.weeks.size(); ++row) {
        for (int column = 0; column < 7; ++column) {
            if (dayAt({row, column}))
                cells.append({row, column});
        }
    }
    return cells;
}

QSize ActivityCalendarView::sizeHint() const
{
    const CellIndex last{int(std::max<qsizetype>(m_calendar.weeks.size(), 1)) - 1, 0};
    return QSize(360, int(std::ceil(cellRect(last).bottom())) + 1);
}

void ActivityCalendarView::setHovered(const std::optional<CellIndex> &cell)
{
    if (m_hovered == cell)
        return;
    m_hovered = cell;
    update();
}

void ActivityCalendarView::mouseMoveEvent(QMouseEvent *event)
{
    const std::optional<CellIndex> under = cellAt(event->position());
    if (under != m_hovered) {
        // Entering a cell with a button held (a drag) does not light it; leaving always clears.
        if (under && event->buttons() != Qt::NoButton)
            setHovered(std::nullopt);
        else
            setHovered(under);
    }
    QWidget::mouseMoveEvent(event);
}

void ActivityCalendarView::leaveEvent(QEvent *event)
{
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void ActivityCalendarView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton ? cellAt(event->position()) : std::nullopt;
    event->accept();
}

void ActivityCalendarView::mouseReleaseEvent(QMouseEvent *event)
{
    const std::optional<CellIndex> pressed = m_pressed;
    m_pressed.reset();
    if (event->button() != Qt::LeftButton || !pressed || cellAt(event->position()) != pressed)
        return;
    const std::optional<ActivityCalendar::Day> day = dayAt(*pressed);
    // A day without meetings does nothing, though it looks as clickable as the others.
    if (day && Strip::isPickable(*day) && onSelectDay)
        onSelectDay(day->date);
}

bool ActivityCalendarView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const std::optional<CellIndex> cell = cellAt(help->pos());
        if (cell)
            QToolTip::showText(help->globalPos(), tooltipText(*cell), this, cellRect(*cell).toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void ActivityCalendarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();
    const QColor secondary = KitColors::secondary(colors);
    const QColor tertiary = KitColors::secondary(colors, 0.7);

    const double header = gridTop() - headerSpacing;
    painter.setFont(titleFont());
    painter.setPen(secondary);
    const QString title = u"Последние 30 дней"_s;
    const double titleWidth = QFontMetricsF(titleFont()).horizontalAdvance(title);
    painter.drawText(QRectF(0, 0, titleWidth + 1, header), Qt::AlignLeft | Qt::AlignBottom, title);
    painter.setFont(captionFont());
    const double summaryLeft = titleWidth + 12;
    painter.drawText(QRectF(summaryLeft, 0, std::max(width() - summaryLeft, 0.0), header), Qt::AlignRight | Qt::AlignBottom,
                     QFontMetrics(captionFont()).elidedText(summaryText(), Qt::ElideRight, int(std::max(width() - summaryLeft, 0.0))));

    painter.setFont(smallFont());
    painter.setPen(tertiary);
    const double weekdayRow = QFontMetricsF(smallFont()).height();
    for (int column = 0; column < 7; ++column) {
        const QRectF cell = cellRect({0, column});
        painter.drawText(QRectF(cell.left(), gridTop(), cell.width(), weekdayRow), Qt::AlignCenter, weekdayNames[column]);
    }

    const QColor teal = KitColors::brandTeal(colors);
    for (int row = 0; row < m_calendar.weeks.size(); ++row) {
        const QRectF first = cellRect({row, 0});
        painter.setFont(smallFont());
        painter.setPen(tertiary);
        painter.drawText(QRectF(0, first.top(), Strip::labelColumnWidth, first.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         Strip::weekLabel(m_calendar.weeks[row], m_zone));
        for (int column = 0; column < 7; ++column) {
            const CellIndex index{row, column};
            const std::optional<ActivityCalendar::Day> day = dayAt(index);
            if (!day)
                continue;
            const QRectF rect = cellRect(index);
            QPainterPath shape;
            shape.addRoundedRect(rect, 4, 4);
            const double opacity = Strip::fillOpacity(day->level, m_hovered == index);
            painter.fillPath(shape, KitColors::withOpacity(Strip::usesAccent(day->level) ? teal : secondary, opacity));
            // The border lies inside the shape's edge.
            if (isSelected(index)) {
                painter.setPen(QPen(KitColors::primary(colors, 0.8), 1.5));
                painter.drawRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), 3.25, 3.25);
            } else if (day->level <= 0) {
                painter.setPen(QPen(KitColors::withOpacity(secondary, 0.15), 0.5));
                painter.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), 3.75, 3.75);
            }
        }
    }
}

} // namespace sayloom
