#pragma once

#include "calendar/ArchiveCalendar.h"
#include "calendar/ArchiveCalendarLayout.h"
#include "calendar/ArchiveCalendarViewLayout.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace sayloom {

class ArchiveCalendarBlock;

// One day of the week grid: tints, hour lines and squeezed bands, the day's blocks placed as the
// day layout says, and in today's column the current-time line. The grid owns the plan the column
// reads and hands each column its day's pieces.
class ArchiveCalendarDayColumn : public QWidget {
    Q_OBJECT
public:
    struct Content {
        Date day;
        QList<ArchiveCalendarLayout::Placed> placed;
        bool isToday = false;
        bool isHighlighted = false;
        std::optional<QUuid> selectedEntryID;
    };

    ArchiveCalendarDayColumn(std::shared_ptr<const ArchiveCalendarViewLayout::WeekPlan> plan, const ArchiveCalendar &calendar,
                             Content content, Date now, QWidget *parent = nullptr);

    const Content &content() const { return m_content; }
    // Sets the column's width and places its blocks; the height is the scale's total height.
    void setColumnWidth(double width);
    double columnWidth() const { return m_width; }
    // The clock moved: the live block grows and the current-time line moves.
    void setNow(Date now);

    QList<ArchiveCalendarBlock *> blocks() const { return m_blocks; }
    // The block of the entry's primary piece in this column, if it is here.
    ArchiveCalendarBlock *primaryBlock(const QUuid &entryID) const;
    // The current-time line's top, when it is shown.
    std::optional<double> nowLineTop() const;

    std::function<void(std::optional<QUuid>)> onSelect;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void placeBlocks();

    std::shared_ptr<const ArchiveCalendarViewLayout::WeekPlan> m_plan;
    ArchiveCalendar m_calendar;
    Content m_content;
    Date m_now;
    double m_width = 0;
    QList<ArchiveCalendarBlock *> m_blocks;
    QWidget *m_nowLine = nullptr;
};

} // namespace sayloom
