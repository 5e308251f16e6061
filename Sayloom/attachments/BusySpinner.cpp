#include "attachments/BusySpinner.h"

#include "interfacekit/KitStyle.h"

#include <QPainter>
#include <QVariantAnimation>

namespace sayloom {

BusySpinner::BusySpinner(int size, QWidget *parent) : QWidget(parent), m_turn(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toDouble();
        update();
        Q_EMIT turned(m_angle);
    });
}

void BusySpinner::start()
{
    if (m_turn->state() != QAbstractAnimation::Running)
        m_turn->start();
}

void BusySpinner::stop()
{
    m_turn->stop();
}

bool BusySpinner::isSpinning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

QPixmap BusySpinner::frame(double angle, const QColor &color, int size, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(1.5, size / 8.0);
    painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = QRectF(0, 0, size, size).adjusted(pen, pen, -pen, -pen);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise: turning clockwise subtracts.
    painter.drawArc(ring, int(-angle * 16), 270 * 16);
    return pixmap;
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, frame(m_angle, KitColors::secondary(palette()), width(), devicePixelRatioF()));
}

void BusySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    start();
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stop();
}

} // namespace sayloom
