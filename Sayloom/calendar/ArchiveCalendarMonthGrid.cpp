#include "calendar/ArchiveCalendarMonthGrid.h"

#include "calendar/ArchiveCalendarBlock.h"
#include "calendar/ArchiveCalendarTexts.h"
#include "calendar/ArchiveCalendarViewLayout.h"
#include "calendar/CalendarClock.h"
#include "interfacekit/KitStyle.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace Views = ArchiveCalendarViewLayout;

namespace {

constexpr int headerHeight = 26;
constexpr int cellPadding = 5;
constexpr int dayLineHeight = 22 + 2;

} // namespace

ArchiveCalendarMonthLine::ArchiveCalendarMonthLine(const ArchiveCalendarEntry &entry, QString timeText, QString label,
                                                   QWidget *parent)
    : QAbstractButton(parent), m_entry(entry), m_timeText(std::move(timeText))
{
    setText(label);
    setToolTip(label);
    setAccessibleName(m_timeText + u' ' + label);
    setFixedHeight(lineHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

ArchiveCalendarMonthLine::ArchiveCalendarMonthLine(int overflow, QWidget *parent) : QAbstractButton(parent)
{
    setText(u"ещё %1 ›"_s.arg(overflow));
    setAccessibleName(text());
    setFixedHeight(lineHeight);
    setCursor(Qt::PointingHandCursor);
}

void ArchiveCalendarMonthLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();
    if (underMouse())
        painter.fillRect(rect(), KitColors::primary(colors, 0.06));
    if (!m_entry) {
        painter.setFont(TextStyles::font(TextStyle::caption, QFont::Medium));
        painter.setPen(KitColors::brandTeal(colors));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(calendarEntryColor(*m_entry, colors));
    painter.drawEllipse(QRectF(0, (height() - 6) / 2.0, 6, 6));
    QFont timeFont = TextStyles::font(TextStyle::caption);
    timeFont.setPointSizeF(timeFont.pointSizeF() * 0.9);
    painter.setFont(timeFont);
    painter.setPen(KitColors::secondary(colors));
    const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(m_timeText);
    painter.drawText(QRect(10, 0, timeWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, m_timeText);
    const QFont labelFont = TextStyles::font(TextStyle::caption);
    painter.setFont(labelFont);
    painter.setPen(colors.color(QPalette::WindowText));
    const int x = 10 + timeWidth + 4;
    painter.drawText(QRect(x, 0, std::max(width() - x, 0), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(labelFont).elidedText(text(), Qt::ElideRight, std::max(width() - x, 0)));
}

ArchiveCalendarMonthCell::ArchiveCalendarMonthCell(const ArchiveCalendarLayout::MonthCell &cell, bool inFocus,
                                                   bool isToday, const ArchiveCalendar &calendar,
                                                   const std::optional<QString> &dominantApp, QWidget *parent)
    : QWidget(parent), m_cell(cell), m_inFocus(inFocus), m_isToday(isToday), m_dayNumber(calendar.dayOfMonth(cell.day))
{
    const Date day = cell.day;
    for (const ArchiveCalendarEntry &entry : cell.entries) {
        auto *line = new ArchiveCalendarMonthLine(entry, calendarDateText(CalendarDatePattern::time, entry.start, calendar),
                                                  entry.displayLabel(dominantApp), this);
        const QUuid id = entry.id;
        connect(line, &QAbstractButton::clicked, this, [this, day, id] {
            if (onPick)
                onPick(day, id);
        });
        m_lines.append(line);
    }
    if (cell.overflow >= 1) {
        auto *line = new ArchiveCalendarMonthLine(cell.overflow, this);
        connect(line, &QAbstractButton::clicked, this, [this, day] {
            if (onPick)
                onPick(day, std::nullopt);
        });
        m_lines.append(line);
    }
    if (!inFocus) {
        auto *dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.55);
        setGraphicsEffect(dim);
    }
    setAccessibleName(QString::number(m_dayNumber));
}

void ArchiveCalendarMonthCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    int y = cellPadding + dayLineHeight;
    for (ArchiveCalendarMonthLine *line : std::as_const(m_lines)) {
        y += 1;
        line->setGeometry(cellPadding, y, std::max(width() - 2 * cellPadding, 0), ArchiveCalendarMonthLine::lineHeight);
        y += ArchiveCalendarMonthLine::lineHeight;
    }
}

void ArchiveCalendarMonthCell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (onPick)
        onPick(m_cell.day, std::nullopt);
}

void ArchiveCalendarMonthCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();
    painter.fillRect(QRectF(0, 0, width(), 0.5), KitColors::primary(colors, 0.08));
    painter.fillRect(QRectF(0, 0, 0.5, height()), KitColors::primary(colors, 0.08));
    const QRectF number(width() - cellPadding - 22, cellPadding, 22, 22);
    QFont font = TextStyles::font(TextStyle::callout, m_isToday ? QFont::DemiBold : QFont::Normal);
    if (m_isToday) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitColors::brandTeal(colors));
        painter.drawEllipse(number);
    }
    painter.setFont(font);
    painter.setPen(m_isToday ? QColor(Qt::white) : m_inFocus ? colors.color(QPalette::WindowText) : KitColors::secondary(colors));
    painter.drawText(number, Qt::AlignCenter, QString::number(m_dayNumber));
}

ArchiveCalendarMonthGrid::ArchiveCalendarMonthGrid(CalendarClock *clock, QWidget *parent)
    : QWidget(parent), m_clock(clock ? clock : systemCalendarClock())
{
    m_emptyNotice = new QLabel(u"Записей за этот месяц нет"_s, this);
    m_emptyNotice->setFont(TextStyles::font(TextStyle::callout));
    m_emptyNotice->setContentsMargins(12, 6, 12, 6);
    m_emptyNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyNotice->setStyleSheet(u"QLabel { background: palette(base); border-radius: 12px; color: palette(placeholder-text); }"_s);
    m_emptyNotice->hide();
    connect(m_clock, &CalendarClock::ticked, this, [this] {
        // Today's circle moves at midnight.
        if (!m_inputs.range.days.isEmpty())
            rebuild();
    });
}

void ArchiveCalendarMonthGrid::setInputs(const ArchiveCalendarInputs &inputs)
{
    m_inputs = inputs;
    m_weekdays.clear();
    for (qsizetype i = 0; i < 7 && i < m_inputs.range.days.size(); ++i)
        m_weekdays.append(capitalizedText(calendarDateText(CalendarDatePattern::weekday, m_inputs.range.days[i], m_inputs.calendar)));
    rebuild();
}

void ArchiveCalendarMonthGrid::rebuild()
{
    for (ArchiveCalendarMonthCell *cell : std::as_const(m_cells)) {
        cell->hide();
        cell->onPick = nullptr;
        cell->deleteLater();
    }
    m_cells.clear();
    m_limit = Views::monthEntryLimit(height());
    const QList<ArchiveCalendarLayout::MonthCell> cells
        = ArchiveCalendarLayout::monthCells(m_inputs.entries, m_inputs.range.days, m_limit, m_inputs.calendar);
    m_widths = Views::monthColumnWidths(width(), ArchiveCalendarLayout::monthColumnWeights(cells, m_inputs.calendar));
    const std::optional<QString> dominantApp = ArchiveCalendarEntries::dominantApp(m_inputs.entries);
    const Date now = m_clock->now();
    for (qsizetype index = 0; index < cells.size() && index < 42; ++index) {
        const ArchiveCalendarLayout::MonthCell &cell = cells[index];
        const bool inFocus = m_inputs.range.mode != ArchiveCalendarMode::month
            || m_inputs.calendar.isSameMonth(cell.day, m_inputs.range.anchor);
        auto *widget = new ArchiveCalendarMonthCell(cell, inFocus, m_inputs.calendar.isSameDay(cell.day, now),
                                                    m_inputs.calendar, dominantApp, this);
        widget->onPick = [this](Date day, std::optional<QUuid> id) {
            if (m_actions.pickDay)
                m_actions.pickDay(day, id);
        };
        m_cells.append(widget);
    }
    m_emptyNotice->setVisible(m_inputs.entries.isEmpty());
    relayout();
}

void ArchiveCalendarMonthGrid::relayout()
{
    const double rowsTop = headerHeight + 1;
    const double rowHeight = std::max(height() - rowsTop, 0.0) / 6;
    for (qsizetype index = 0; index < m_cells.size(); ++index) {
        const int row = int(index / 7);
        const int column = int(index % 7);
        double x = 0;
        for (int c = 0; c < column; ++c)
            x += m_widths[size_t(c)];
        const QRect frame(qRound(x), qRound(rowsTop + row * rowHeight), qRound(x + m_widths[size_t(column)]) - qRound(x),
                          qRound(rowsTop + (row + 1) * rowHeight) - qRound(rowsTop + row * rowHeight));
        m_cells[index]->setGeometry(frame);
        m_cells[index]->show();
    }
    m_emptyNotice->adjustSize();
    m_emptyNotice->move((width() - m_emptyNotice->width()) / 2, 40);
    m_emptyNotice->raise();
    update();
}

void ArchiveCalendarMonthGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The height decides how many lines a day lists.
    rebuild();
}

void ArchiveCalendarMonthGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colors = palette();
    painter.setFont(TextStyles::font(TextStyle::caption, QFont::Medium));
    painter.setPen(KitColors::secondary(colors));
    double x = 0;
    for (qsizetype column = 0; column < m_weekdays.size(); ++column) {
        const double w = m_widths[size_t(column)];
        painter.drawText(QRectF(x, 0, w, headerHeight), Qt::AlignCenter, m_weekdays[column]);
        x += w;
    }
    painter.fillRect(QRectF(0, headerHeight, width(), 1), KitColors::primary(colors, 0.1));
}

} // namespace sayloom
