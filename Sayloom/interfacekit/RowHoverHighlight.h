#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace sayloom {

// A soft rounded highlight behind a list row while the pointer is over it, reaching beyond the row
// by the outsets. The highlight is a sibling drawn behind the row, so the row's layout is not
// touched. An entry with a mouse button held (a drag passing over) does not light the row.
class RowHoverHighlight : public QObject {
    Q_OBJECT
public:
    RowHoverHighlight(QWidget *row, double horizontalOutset, double verticalOutset, double cornerRadius, bool enabled = true);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isHovered() const { return m_hovered; }
    // Whether the highlight is drawn now.
    bool isShown() const;
    QWidget *highlight() const { return m_highlight; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHovered(bool hovered);
    void follow();

    QPointer<QWidget> m_row;
    QWidget *m_highlight = nullptr;
    double m_horizontalOutset;
    double m_verticalOutset;
    double m_cornerRadius;
    bool m_enabled;
    bool m_hovered = false;
};

} // namespace sayloom
