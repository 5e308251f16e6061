#include "calendar/ArchiveCalendarWeekGrid.h"

#include "calendar/ArchiveCalendarBlock.h"
#include "calendar/ArchiveCalendarDayColumn.h"
#include "calendar/ArchiveCalendarEntryPopover.h"
#include "calendar/ArchiveCalendarTexts.h"
#include "calendar/CalendarClock.h"
#include "interfacekit/KitStyle.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace Views = ArchiveCalendarViewLayout;

namespace {

// The row of day names over the columns.
class WeekHeader : public QWidget {
public:
    struct Day {
        QString text;
        double width = 0;
        bool isToday = false;
        bool isHighlighted = false;
    };

    explicit WeekHeader(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(QFontMetrics(TextStyles::font(TextStyle::callout)).height() + 12);
    }

    void setDays(QList<Day> days)
    {
        m_days = std::move(days);
        update();
    }
    const QList<Day> &days() const { return m_days; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QPalette &colors = palette();
        double x = Views::hourColumnWidth;
        for (const Day &day : std::as_const(m_days)) {
            const QRectF cell(x, 0, day.width, height());
            x += day.width;
            if (day.isHighlighted)
                painter.fillRect(cell, KitColors::withOpacity(KitColors::brandTeal(colors), 0.08));
            QFont font = TextStyles::font(TextStyle::callout, day.isToday || day.isHighlighted ? QFont::DemiBold : QFont::Normal);
            // Shrinks to 0.7 of its size before it is cut.
            const double natural = QFontMetricsF(font).horizontalAdvance(day.text);
            if (natural > cell.width() && natural > 0)
                font.setPointSizeF(font.pointSizeF() * std::max(0.7, cell.width() / natural));
            painter.setFont(font);
            painter.setPen(day.isToday ? KitColors::brandTeal(colors)
                                       : day.isHighlighted ? colors.color(QPalette::WindowText) : KitColors::secondary(colors));
            const QString text = QFontMetrics(font).elidedText(day.text, Qt::ElideRight, int(cell.width()));
            painter.drawText(cell, Qt::AlignCenter, text);
        }
    }

private:
    QList<Day> m_days;
};

// The hour labels at the left of the scrolling area.
class HourColumn : public QWidget {
public:
    explicit HourColumn(QWidget *parent) : QWidget(parent) {}

    void setScale(const ArchiveCalendarHourScale &scale)
    {
        m_scale = scale;
        setFixedSize(int(Views::hourColumnWidth), qRound(scale.totalHeight()));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QFont font = TextStyles::font(TextStyle::caption);
        font.setPointSizeF(font.pointSizeF() * 0.9);
        painter.setFont(font);
        painter.setPen(KitColors::secondary(palette(), 0.7));
        for (int hour = 1; hour < 24; ++hour) {
            if (m_scale.isCompressed(hour))
                continue;
            // The label sits across the line that starts its hour.
            const QRectF frame(0, m_scale.offsets()[size_t(hour)] - 6, 40, m_scale.heights()[size_t(hour)]);
            painter.drawText(frame, Qt::AlignRight | Qt::AlignTop, QString::number(hour) + u":00"_s);
        }
    }

private:
    ArchiveCalendarHourScale m_scale{{}, std::nullopt, Views::hourHeight, Views::compressedRunHeight};
};

} // namespace

ArchiveCalendarWeekGrid::ArchiveCalendarWeekGrid(CalendarClock *clock, QWidget *parent)
    : QWidget(parent), m_clock(clock ? clock : systemCalendarClock())
{
    m_plan = std::make_shared<Views::WeekPlan>();
    m_popover = new ArchiveCalendarEntryPopover(this);
    m_emptyNotice = new QLabel(u"Записей за эту неделю нет"_s, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new WeekHeader(this);
    layout->addWidget(m_header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    layout->addWidget(divider);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollArea->setWidgetResizable(false);
    m_content = new QWidget;
    m_hourColumn = new HourColumn(m_content);
    m_scrollArea->setWidget(m_content);
    m_scrollArea->viewport()->installEventFilter(this);
    layout->addWidget(m_scrollArea, 1);

    m_emptyNotice->setFont(TextStyles::font(TextStyle::callout));
    m_emptyNotice->setContentsMargins(12, 6, 12, 6);
    m_emptyNotice->setAutoFillBackground(false);
    m_emptyNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyNotice->setStyleSheet(u"QLabel { background: palette(base); border-radius: 12px; color: palette(placeholder-text); }"_s);
    m_emptyNotice->hide();

    connect(m_clock, &CalendarClock::ticked, this, &ArchiveCalendarWeekGrid::tick);
}

ArchiveCalendarWeekGrid::~ArchiveCalendarWeekGrid()
{
    m_popover->onDismiss = nullptr;
    m_popover->onOpen = nullptr;
}

QStringList ArchiveCalendarWeekGrid::headerTexts() const
{
    QStringList texts;
    for (const WeekHeader::Day &day : static_cast<WeekHeader *>(m_header)->days())
        texts.append(day.text);
    return texts;
}

void ArchiveCalendarWeekGrid::setInputs(const ArchiveCalendarInputs &inputs, bool hidesEmptyWeekend)
{
    const bool periodMoved = m_hasInputs && (inputs.range.anchor != m_inputs.range.anchor
                                             || inputs.highlightedDay != m_inputs.highlightedDay);
    m_inputs = inputs;
    m_hidesEmptyWeekend = hidesEmptyWeekend;
    m_hasInputs = true;
    rebuild();
    if (periodMoved && isVisible())
        scheduleScroll();
}

void ArchiveCalendarWeekGrid::rebuild()
{
    const Date now = m_clock->now();
    m_plan = std::make_shared<Views::WeekPlan>(Views::weekPlan(m_inputs.range, m_inputs.entries, m_inputs.calendar,
                                                                m_hidesEmptyWeekend, m_inputs.highlightedDay,
                                                                m_inputs.selectedEntryID, now));
    m_today = m_inputs.calendar.startOfDay(now);
    for (ArchiveCalendarDayColumn *column : std::as_const(m_columns)) {
        // A column may be deleted only once the event that led here is done with it.
        column->hide();
        column->onSelect = nullptr;
        column->deleteLater();
    }
    m_columns.clear();
    m_visibleDays.clear();
    for (qsizetype index = 0; index < m_inputs.range.days.size(); ++index) {
        if (!(m_plan->weights.value(index) > 0))
            continue;
        const Date day = m_inputs.range.days[index];
        ArchiveCalendarDayColumn::Content content;
        content.day = day;
        content.placed = ArchiveCalendarLayout::place(m_plan->segmentsOf(day), ArchiveCalendarLayout::minimumSpan);
        content.isToday = m_inputs.calendar.isSameDay(day, now);
        content.isHighlighted = m_inputs.highlightedDay && *m_inputs.highlightedDay == day;
        content.selectedEntryID = m_inputs.selectedEntryID;
        auto *column = new ArchiveCalendarDayColumn(m_plan, m_inputs.calendar, content, now, m_content);
        column->onSelect = [this](std::optional<QUuid> id) { select(id); };
        m_columns.append(column);
        m_visibleDays.append(int(index));
    }
    static_cast<HourColumn *>(m_hourColumn)->setScale(m_plan->scale);
    m_emptyNotice->setVisible(m_inputs.entries.isEmpty());
    relayout();
    syncPopover();
}

void ArchiveCalendarWeekGrid::relayout()
{
    const double width = m_scrollArea->viewport()->width();
    m_widths = Views::weekColumnWidths(width, m_plan->weights);
    QList<WeekHeader::Day> headerDays;
    double x = Views::hourColumnWidth;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const int dayIndex = m_visibleDays[i];
        const double columnWidth = m_widths.value(dayIndex);
        ArchiveCalendarDayColumn *column = m_columns[i];
        column->move(qRound(x), 0);
        column->setColumnWidth(columnWidth);
        column->show();
        x += columnWidth;
        const Date day = m_inputs.range.days[dayIndex];
        headerDays.append({calendarDayHeaderText(day, m_inputs.calendar), columnWidth, column->content().isToday,
                           column->content().isHighlighted});
    }
    static_cast<WeekHeader *>(m_header)->setDays(headerDays);
    m_content->resize(std::max(int(width), 1), qRound(m_plan->scale.totalHeight()));
    m_emptyNotice->adjustSize();
    m_emptyNotice->move((this->width() - m_emptyNotice->width()) / 2, 48);
    m_emptyNotice->raise();
    if (m_popover->isVisible())
        syncPopover();
}

void ArchiveCalendarWeekGrid::scheduleScroll()
{
    // After the layout has settled, so the scroll range already holds the new scale.
    QPointer<ArchiveCalendarWeekGrid> grid(this);
    QMetaObject::invokeMethod(this, [grid] {
        if (!grid)
            return;
        const int hour = std::clamp(grid->m_plan->scrollHour, 0, 23);
        grid->m_scrollArea->verticalScrollBar()->setValue(qRound(grid->m_plan->scale.offsets()[size_t(hour)]));
    }, Qt::QueuedConnection);
}

void ArchiveCalendarWeekGrid::syncPopover()
{
    const std::optional<QUuid> selected = m_inputs.selectedEntryID;
    ArchiveCalendarBlock *anchor = nullptr;
    if (selected && isVisible()) {
        for (ArchiveCalendarDayColumn *column : std::as_const(m_columns)) {
            if ((anchor = column->primaryBlock(*selected)))
                break;
        }
    }
    if (!anchor) {
        m_popoverEntry.reset();
        if (m_popover->isVisible())
            m_popover->hide();
        return;
    }
    const QUuid id = *selected;
    if (m_popoverEntry != id || !m_popover->isVisible()) {
        m_popoverEntry = id;
        m_popover->setDetail(m_actions.detail ? m_actions.detail(id) : std::nullopt);
        m_popover->onOpen = [this, id] {
            // The selection goes first, so that the page opens over a calendar without a popover.
            select(std::nullopt);
            if (m_actions.open)
                m_actions.open(id);
        };
        m_popover->onDismiss = [this, id] {
            QPointer<ArchiveCalendarWeekGrid> grid(this);
            QMetaObject::invokeMethod(this, [grid, id] {
                if (grid && grid->m_inputs.selectedEntryID == id)
                    grid->select(std::nullopt);
            }, Qt::QueuedConnection);
        };
    }
    m_popover->showBeside(QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()));
}

void ArchiveCalendarWeekGrid::select(const std::optional<QUuid> &id)
{
    if (m_actions.select)
        m_actions.select(id);
}

void ArchiveCalendarWeekGrid::tick()
{
    if (!m_hasInputs)
        return;
    const Date now = m_clock->now();
    // While a recording runs, all of its pieces grow: the segments and the scale are derived anew.
    if (m_plan->hasLiveEntry() || m_inputs.calendar.startOfDay(now) != m_today) {
        rebuild();
        return;
    }
    for (ArchiveCalendarDayColumn *column : std::as_const(m_columns))
        column->setNow(now);
}

void ArchiveCalendarWeekGrid::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the grid appears (first show, back from the month), it scrolls to its hour.
    m_shownOnce = true;
    scheduleScroll();
}

void ArchiveCalendarWeekGrid::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_popover->isVisible())
        m_popover->hide();
}

void ArchiveCalendarWeekGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool ArchiveCalendarWeekGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

} // namespace sayloom
