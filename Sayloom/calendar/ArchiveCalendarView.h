#pragma once

#include "calendar/ArchiveCalendarInputs.h"

#include <QStackedWidget>

class QShortcut;

namespace sayloom {

class ArchiveCalendarMonthGrid;
class ArchiveCalendarWeekGrid;
class CalendarClock;

// The archive as a calendar: «Записей пока нет» while the archive is empty, else the week grid
// (work week or full week) or the month grid for the host's mode. Its shortcuts (Ctrl+←, Ctrl+→,
// Ctrl+T, Ctrl+1 … 3) work wherever the focus is inside the view, in the empty state too.
class ArchiveCalendarView : public QStackedWidget {
    Q_OBJECT
public:
    // `clock` = none: the system's clock.
    explicit ArchiveCalendarView(CalendarClock *clock = nullptr, QWidget *parent = nullptr);

    void setInputs(const ArchiveCalendarInputs &inputs);
    void setActions(const ArchiveCalendarActions &actions);
    const ArchiveCalendarInputs &inputs() const { return m_inputs; }

    QWidget *emptyState() const { return m_emptyState; }
    ArchiveCalendarWeekGrid *weekGrid() const { return m_weekGrid; }
    ArchiveCalendarMonthGrid *monthGrid() const { return m_monthGrid; }
    QList<QShortcut *> shortcuts() const { return m_shortcuts; }

private:
    ArchiveCalendarInputs m_inputs;
    ArchiveCalendarActions m_actions;
    QWidget *m_emptyState = nullptr;
    ArchiveCalendarWeekGrid *m_weekGrid = nullptr;
    ArchiveCalendarMonthGrid *m_monthGrid = nullptr;
    QList<QShortcut *> m_shortcuts;
};

} // namespace sayloom
