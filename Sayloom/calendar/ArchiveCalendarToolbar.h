#pragma once

#include "calendar/ArchiveCalendarRange.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QToolButton;

namespace sayloom {

// The calendar's toolbar, one widget the main window places: the mode picker («Будни», «Неделя»,
// «Месяц») and the previous, «Сегодня» and next buttons. It shows the host's mode and hands every
// change back.
class ArchiveCalendarToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int pickerWidth = 220;

    explicit ArchiveCalendarToolbar(QWidget *parent = nullptr);

    void setMode(ArchiveCalendarMode mode);
    ArchiveCalendarMode mode() const { return m_mode; }

    QToolButton *modeButton(ArchiveCalendarMode mode) const;
    QWidget *picker() const { return m_picker; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *todayButton() const { return m_today; }
    QToolButton *nextButton() const { return m_next; }

    // The picker's new value (the mode binding's write).
    std::function<void(ArchiveCalendarMode)> onSetMode;
    std::function<void(int)> onShift;
    std::function<void()> onToday;

private:
    void updateTooltips();

    ArchiveCalendarMode m_mode = ArchiveCalendarMode::week;
    QWidget *m_picker = nullptr;
    QButtonGroup *m_group = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_today = nullptr;
    QToolButton *m_next = nullptr;
};

} // namespace sayloom
