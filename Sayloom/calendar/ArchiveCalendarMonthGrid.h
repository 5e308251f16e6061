#pragma once

#include "calendar/ArchiveCalendarInputs.h"
#include "calendar/ArchiveCalendarLayout.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace sayloom {

class CalendarClock;

// One line of a month cell: a recording (dot, start time, label) or the count of the lines that
// do not fit («ещё 3 ›»).
class ArchiveCalendarMonthLine : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int lineHeight = 16;

    // A recording's line.
    ArchiveCalendarMonthLine(const ArchiveCalendarEntry &entry, QString timeText, QString label, QWidget *parent);
    // The counting line.
    ArchiveCalendarMonthLine(int overflow, QWidget *parent);

    const std::optional<ArchiveCalendarEntry> &entry() const { return m_entry; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<ArchiveCalendarEntry> m_entry;
    QString m_timeText;
};

// One day of the month grid: its number at the top right, then its lines.
class ArchiveCalendarMonthCell : public QWidget {
    Q_OBJECT
public:
    ArchiveCalendarMonthCell(const ArchiveCalendarLayout::MonthCell &cell, bool inFocus, bool isToday,
                             const ArchiveCalendar &calendar, const std::optional<QString> &dominantApp, QWidget *parent);

    const ArchiveCalendarLayout::MonthCell &cell() const { return m_cell; }
    bool inFocus() const { return m_inFocus; }
    QList<ArchiveCalendarMonthLine *> lines() const { return m_lines; }

    std::function<void(Date, std::optional<QUuid>)> onPick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ArchiveCalendarLayout::MonthCell m_cell;
    bool m_inFocus;
    bool m_isToday;
    int m_dayNumber;
    QList<ArchiveCalendarMonthLine *> m_lines;
};

// Six weeks of seven days: each day with its recordings as lines, as many as the height allows.
// Any click on a day hands the day (and the recording of a clicked line) to `pickDay`.
class ArchiveCalendarMonthGrid : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveCalendarMonthGrid(CalendarClock *clock, QWidget *parent = nullptr);

    void setInputs(const ArchiveCalendarInputs &inputs);
    void setActions(ArchiveCalendarActions actions) { m_actions = std::move(actions); }

    int entryLimit() const { return m_limit; }
    QList<ArchiveCalendarMonthCell *> cells() const { return m_cells; }
    QLabel *emptyNotice() const { return m_emptyNotice; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void relayout();

    CalendarClock *m_clock;
    ArchiveCalendarInputs m_inputs;
    ArchiveCalendarActions m_actions;
    int m_limit = 1;
    std::array<double, 7> m_widths{};
    QStringList m_weekdays;
    QList<ArchiveCalendarMonthCell *> m_cells;
    QLabel *m_emptyNotice = nullptr;
};

} // namespace sayloom
