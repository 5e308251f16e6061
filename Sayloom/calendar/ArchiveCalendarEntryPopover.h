#pragma once

#include "calendar/ArchiveCalendarEntries.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace sayloom {

// The summary of one meeting beside its block: title, when, app, projects, people, the start of
// the summary and status notes, and «Открыть». A popup 300 px wide; Return opens the meeting.
class ArchiveCalendarEntryPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 300;

    explicit ArchiveCalendarEntryPopover(QWidget *parent = nullptr);

    // Fills the popover; none: the meeting is gone.
    void setDetail(const std::optional<ArchiveCalendarEntryDetail> &detail);
    const std::optional<ArchiveCalendarEntryDetail> &detail() const { return m_detail; }
    // Shows the popover beside `anchor` (global coordinates): right of it, or left when the screen
    // has no room there.
    void showBeside(const QRect &anchor);

    QPushButton *openButton() const { return m_openButton; }
    // The rectangle it was last shown beside, in global coordinates.
    QRect anchor() const { return m_anchor; }
    // The texts shown, top to bottom.
    QStringList shownTexts() const;

    std::function<void()> onOpen;
    // The popover went away without «Открыть» (a click outside, Escape).
    std::function<void()> onDismiss;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void clear();
    QLabel *addLabel(const QString &text, int style, bool secondary, int maximumLines);
    void addSymbolLine(const QString &symbol, const QString &text, bool caption);

    std::optional<ArchiveCalendarEntryDetail> m_detail;
    QVBoxLayout *m_layout = nullptr;
    QPushButton *m_openButton = nullptr;
    bool m_opening = false;
    QRect m_anchor;
};

} // namespace sayloom
