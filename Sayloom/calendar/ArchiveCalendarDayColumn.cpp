#include "calendar/ArchiveCalendarDayColumn.h"

#include "calendar/ArchiveCalendarBlock.h"
#include "calendar/ArchiveCalendarTexts.h"
#include "interfacekit/KitStyle.h"

#include <QMouseEvent>
#include <QPainter>

namespace sayloom {

namespace Views = ArchiveCalendarViewLayout;

namespace {

// The red dot and line at the current minute; it lets every click through.
class NowLine : public QWidget {
public:
    explicit NowLine(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Qt::red));
        painter.drawEllipse(QRectF(0, 0, 6, 6));
        painter.fillRect(QRectF(6, 2.5, width() - 6, 1), QColor(Qt::red));
    }
};

} // namespace

ArchiveCalendarDayColumn::ArchiveCalendarDayColumn(std::shared_ptr<const Views::WeekPlan> plan, const ArchiveCalendar &calendar,
                                                   Content content, Date now, QWidget *parent)
    : QWidget(parent), m_plan(std::move(plan)), m_calendar(calendar), m_content(std::move(content)), m_now(now)
{
    for (const ArchiveCalendarLayout::Placed &placed : m_content.placed) {
        const auto found = m_plan->entriesByID.constFind(placed.segment.entryID);
        if (found == m_plan->entriesByID.constEnd())
            continue;
        const ArchiveCalendarEntry &entry = *found;
        ArchiveCalendarBlock::Look look;
        look.entry = entry;
        look.segment = placed.segment;
        look.label = entry.displayLabel(m_plan->dominantApp);
        look.timeText = calendarDateText(CalendarDatePattern::time, entry.start, m_calendar);
        look.isTail = !m_plan->isPrimary(placed.segment);
        look.isLive = !look.isTail && entry.isLive;
        look.isCascaded = !look.isLive && placed.indent > 0;
        look.showsApp = Views::showsApp(entry, m_plan->dominantApp);
        look.isSelected = m_content.selectedEntryID == entry.id;
        auto *block = new ArchiveCalendarBlock(look, this);
        const QUuid id = entry.id;
        block->onSelect = [this, id] {
            if (onSelect)
                onSelect(id);
        };
        m_blocks.append(block);
    }
    if (m_content.isToday)
        m_nowLine = new NowLine(this);
    setFixedHeight(qRound(m_plan->scale.totalHeight()));
}

ArchiveCalendarBlock *ArchiveCalendarDayColumn::primaryBlock(const QUuid &entryID) const
{
    for (ArchiveCalendarBlock *block : m_blocks) {
        if (block->look().entry.id == entryID && !block->look().isTail)
            return block;
    }
    return nullptr;
}

void ArchiveCalendarDayColumn::setColumnWidth(double width)
{
    m_width = width;
    setFixedWidth(qRound(width));
    placeBlocks();
}

void ArchiveCalendarDayColumn::setNow(Date now)
{
    m_now = now;
    placeBlocks();
}

std::optional<double> ArchiveCalendarDayColumn::nowLineTop() const
{
    if (!m_content.isToday)
        return std::nullopt;
    return Views::nowLineTop(m_content.day, m_now, m_calendar, m_plan->scale);
}

void ArchiveCalendarDayColumn::placeBlocks()
{
    qsizetype index = 0;
    for (const ArchiveCalendarLayout::Placed &placed : m_content.placed) {
        if (!m_plan->entriesByID.contains(placed.segment.entryID))
            continue;
        ArchiveCalendarBlock *block = m_blocks.value(index++);
        if (!block)
            break;
        Views::BlockFrame frame = Views::blockFrame(placed, m_width, m_plan->scale);
        if (block->look().isLive) {
            // The running recording's own piece follows the clock, whatever the layout gave it.
            frame.frameHeight = Views::liveBlockHeight(placed.segment, m_now, m_calendar, m_plan->scale);
            frame.visibleHeight = frame.frameHeight;
        }
        block->setFrame(frame);
        block->show();
    }
    // The selected entry's pieces come to the front, the current-time line over everything.
    for (ArchiveCalendarBlock *block : std::as_const(m_blocks)) {
        if (block->look().isSelected)
            block->raise();
    }
    if (m_nowLine) {
        const std::optional<double> top = nowLineTop();
        m_nowLine->setVisible(top.has_value());
        if (top)
            m_nowLine->setGeometry(0, qRound(*top), std::max(qRound(m_width), 6), 6);
        m_nowLine->raise();
    }
    update();
}

void ArchiveCalendarDayColumn::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (onSelect)
        onSelect(std::nullopt);
}

void ArchiveCalendarDayColumn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colors = palette();
    const QRectF area(0, 0, width(), height());
    if (m_content.isHighlighted)
        painter.fillRect(area, KitColors::withOpacity(KitColors::brandTeal(colors), 0.04));
    else if (m_content.isToday)
        painter.fillRect(area, KitColors::withOpacity(KitColors::brandTeal(colors), 0.025));
    const ArchiveCalendarHourScale &scale = m_plan->scale;
    for (int hour = 0; hour < 24; ++hour) {
        const QRectF row(0, scale.offsets()[size_t(hour)], area.width(), scale.heights()[size_t(hour)]);
        if (scale.isCompressed(hour))
            painter.fillRect(row, KitColors::primary(colors, 0.04));
        if (!scale.isCompressed(hour) || scale.startsCompressedRun(hour))
            painter.fillRect(QRectF(0, row.top(), area.width(), 0.5), KitColors::primary(colors, 0.07));
    }
    painter.fillRect(QRectF(0, 0, 0.5, area.height()), KitColors::primary(colors, 0.08));
}

} // namespace sayloom
