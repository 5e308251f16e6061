#pragma once

#include <QColor>
#include <QWidget>

class QPushButton;

namespace sayloom {

// Shows its content limited to `collapsedMaxHeight` when the content is really taller (more than
// one pixel), clipped, with a 36-pixel fade into `fadeBackground` over its bottom edge that lets
// clicks through, and a toggle "Показать полностью" / "Свернуть" below. Content that fits is shown
// whole, with neither fade nor toggle. The content's natural height is measured at the body's
// width on every resize and whenever the content asks for a new layout.
class ExpandableBody : public QWidget {
    Q_OBJECT
public:
    ExpandableBody(QWidget *content, double collapsedMaxHeight, const QColor &fadeBackground, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    bool isExpanded() const { return m_expanded; }
    double contentHeight() const { return m_contentHeight; }
    bool isOverflowing() const;
    bool isFadeShown() const;
    // The toggle's text; empty while there is no toggle.
    QString toggleText() const;
    QPushButton *toggle() const { return m_toggle; }
    // The height of the shown part of the content.
    int shownHeight() const;

    void setExpanded(bool expanded);
    // Measures the content again (its text changed).
    void remeasure();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    double measure(int width) const;
    void place();

    QWidget *m_content;
    double m_collapsedMaxHeight;
    QColor m_fadeBackground;
    bool m_expanded = false;
    double m_contentHeight = 0;
    QWidget *m_viewport;
    QWidget *m_fade;
    QPushButton *m_toggle;
};

} // namespace sayloom
