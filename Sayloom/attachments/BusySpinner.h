#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace sayloom {

// A small spinning arc for work under way. As a widget it turns while it is shown; a control that
// draws it as its icon starts it by hand and takes each frame from `turned`.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int size, QWidget *parent = nullptr);

    void start();
    void stop();
    bool isSpinning() const;
    double angle() const { return m_angle; }

    // One frame: a three-quarter arc turned by `angle` degrees, `size` pixels square.
    static QPixmap frame(double angle, const QColor &color, int size, qreal devicePixelRatio = 1);

Q_SIGNALS:
    void turned(double angle);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *m_turn;
    double m_angle = 0;
};

} // namespace sayloom
