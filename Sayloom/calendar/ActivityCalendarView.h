#pragma once

#include "assistant/ActivityCalendar.h"

#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <optional>

namespace sayloom {

// The heat strip of the last 30 days under the day page: a header with the summary, then one row
// per week, Monday to Sunday, one rounded cell per day tinted by the time recorded. Clicking a
// day with meetings hands its date to `onSelectDay`; the shown day is outlined.
class ActivityCalendarView : public QWidget {
    Q_OBJECT
public:
    struct CellIndex {
        int row = 0;
        int column = 0;
        bool operator==(const CellIndex &) const = default;
    };

    explicit ActivityCalendarView(QWidget *parent = nullptr);

    void setCalendar(const ActivityCalendar &calendar);
    void setSelectedDay(Date day);
    // The zone the dates are written in (the system's unless a test sets another).
    void setTimeZone(const QTimeZone &zone);
    const ActivityCalendar &calendar() const { return m_calendar; }
    Date selectedDay() const { return m_selectedDay; }

    // Where the cell stands; the cell under a point (present days only).
    QRectF cellRect(CellIndex index) const;
    std::optional<CellIndex> cellAt(const QPointF &point) const;
    std::optional<ActivityCalendar::Day> dayAt(CellIndex index) const;
    std::optional<CellIndex> hoveredCell() const { return m_hovered; }
    bool isSelected(CellIndex index) const;
    QString summaryText() const;
    QString tooltipText(CellIndex index) const;
    // The present days in row order, as the accessibility tree lists them.
    QList<CellIndex> presentCells() const;

    QSize sizeHint() const override;

    std::function<void(Date)> onSelectDay;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    double gridTop() const;
    double cellWidth() const;
    void setHovered(const std::optional<CellIndex> &cell);

    ActivityCalendar m_calendar;
    Date m_selectedDay;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    std::optional<CellIndex> m_hovered;
    std::optional<CellIndex> m_pressed;
};

} // namespace sayloom
