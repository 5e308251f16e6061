#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace sayloom {

// The application's small logo drawn in code: a row of rounded vertical bars of different
// heights, like a sound wave, filled with the brand's teal gradient from top to bottom.
struct BrandWaveMark {
    double height = 52;                              // the tallest possible bar, and the whole mark
    QList<double> ratios{0.34, 0.66, 1.0, 0.66, 0.34}; // each bar's height as a fraction of `height`

    double barWidth() const { return height * 0.16; }
    double gap() const { return barWidth() / 3; }
    // n bars: n × w + (n − 1) × w / 3 wide, `height` high.
    QSizeF size() const;
    // The bars in the mark's own coordinates, left to right, centred vertically.
    QList<QRectF> barRects() const;
    void paint(QPainter &painter, QPointF topLeft) const;
};

// The mark as a widget, for empty states. It is decoration: the label beside it carries the text,
// so it reads nothing to assistive technology.
class BrandWaveMarkView : public QWidget {
    Q_OBJECT

public:
    explicit BrandWaveMarkView(BrandWaveMark mark = {}, QWidget *parent = nullptr);

    const BrandWaveMark &mark() const { return m_mark; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BrandWaveMark m_mark;
};

} // namespace sayloom
