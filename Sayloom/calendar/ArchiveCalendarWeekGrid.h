#pragma once

#include "calendar/ArchiveCalendarInputs.h"
#include "calendar/ArchiveCalendarViewLayout.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;

namespace sayloom {

class ArchiveCalendarDayColumn;
class ArchiveCalendarEntryPopover;
class CalendarClock;

// The calendar's time axis: a header row with the days over a scrolling area that holds the hour
// column and one column per shown day, exactly as tall as the hour scale. Everything is derived
// again from the inputs whenever they change, and on every clock tick while a recording runs, so
// that every piece of the running recording keeps growing.
class ArchiveCalendarWeekGrid : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveCalendarWeekGrid(CalendarClock *clock, QWidget *parent = nullptr);
    ~ArchiveCalendarWeekGrid() override;

    void setInputs(const ArchiveCalendarInputs &inputs, bool hidesEmptyWeekend);
    void setActions(ArchiveCalendarActions actions) { m_actions = std::move(actions); }

    const ArchiveCalendarViewLayout::WeekPlan &plan() const { return *m_plan; }
    QList<ArchiveCalendarDayColumn *> dayColumns() const { return m_columns; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    ArchiveCalendarEntryPopover *popover() const { return m_popover; }
    // The notice over an empty week.
    QLabel *emptyNotice() const { return m_emptyNotice; }
    // The texts of the day headers, in order.
    QStringList headerTexts() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void relayout();
    void scheduleScroll();
    void syncPopover();
    void tick();
    void select(const std::optional<QUuid> &id);

    CalendarClock *m_clock;
    ArchiveCalendarInputs m_inputs;
    bool m_hidesEmptyWeekend = false;
    bool m_hasInputs = false;
    bool m_shownOnce = false;
    ArchiveCalendarActions m_actions;
    std::shared_ptr<const ArchiveCalendarViewLayout::WeekPlan> m_plan;
    std::optional<Date> m_today;

    QWidget *m_header = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_hourColumn = nullptr;
    QLabel *m_emptyNotice = nullptr;
    QList<ArchiveCalendarDayColumn *> m_columns;
    QList<int> m_visibleDays;  // indices into the range's days
    QList<double> m_widths;
    ArchiveCalendarEntryPopover *m_popover = nullptr;
    std::optional<QUuid> m_popoverEntry;
};

} // namespace sayloom
