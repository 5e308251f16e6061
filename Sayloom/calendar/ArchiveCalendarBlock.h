#pragma once

#include "calendar/ArchiveCalendarEntries.h"
#include "calendar/ArchiveCalendarLayout.h"
#include "calendar/ArchiveCalendarViewLayout.h"

#include <QWidget>

#include <functional>

namespace sayloom {

// One day's piece of a meeting in a day column: colour bar, status symbol, start time, label and,
// where room allows, the call's app. A click selects the meeting.
class ArchiveCalendarBlock : public QWidget {
    Q_OBJECT
public:
    struct Look {
        ArchiveCalendarEntry entry;
        ArchiveCalendarLayout::Segment segment;
        QString label;
        QString timeText;
        bool isTail = false;
        bool isCascaded = false;
        bool isLive = false;     // the primary piece of a running recording: grows with the clock
        bool showsApp = false;
        bool isSelected = false;
    };

    explicit ArchiveCalendarBlock(Look look, QWidget *parent = nullptr);

    const Look &look() const { return m_look; }
    // Where the block stands in its column and the height its content is laid out for.
    const ArchiveCalendarViewLayout::BlockFrame &frame() const { return m_frame; }
    void setFrame(const ArchiveCalendarViewLayout::BlockFrame &frame);
    bool isCompactLayout() const;
    // The text the block shows, read as one line (also its accessible name).
    QString spokenText() const;

    std::function<void()> onSelect;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    Look m_look;
    ArchiveCalendarViewLayout::BlockFrame m_frame;
};

// The calendar colours as the widget palette draws them.
QColor calendarEntryColor(const ArchiveCalendarEntry &entry, const QPalette &palette);
// A calendar symbol ("record.circle", "folder" …) drawn from the desktop's icon theme.
QPixmap calendarSymbol(const QString &symbol, const QColor &color, int size);

} // namespace sayloom
