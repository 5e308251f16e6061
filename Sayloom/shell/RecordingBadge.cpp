#include "shell/RecordingBadge.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace sayloom {

namespace {
const QColor red(255, 59, 48);
const QColor orange(255, 149, 0);
} // namespace

RecordingBadge::RecordingBadge(QObject *parent) : QObject(parent), m_opacities(pulseOpacities())
{
    m_base = QPixmap(iconSize, iconSize);
    m_base.fill(Qt::transparent);
    m_timer.setInterval(frameIntervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RecordingBadge::advance);
}

std::vector<double> RecordingBadge::pulseOpacities()
{
    const int steps = pulseHalfPeriodMs / frameIntervalMs;
    std::vector<double> opacities;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double eased = 0.5 - 0.5 * std::cos(std::numbers::pi * t);
        opacities.push_back(1.0 - (1.0 - pulseLowOpacity) * eased);
    }
    return opacities;
}

QRect RecordingBadge::dotRect()
{
    return QRect(iconSize - 1 - dotSize, 2, dotSize, dotSize);
}

void RecordingBadge::setBase(const QPixmap &base)
{
    m_base = base.scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_frames.clear();
    Q_EMIT iconChanged();
}

void RecordingBadge::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    Q_EMIT iconChanged();
}

void RecordingBadge::setWarning(bool warning)
{
    if (m_warning == warning)
        return;
    m_warning = warning;
    m_frames.clear();
    Q_EMIT iconChanged();
}

void RecordingBadge::startPulse()
{
    if (m_timer.isActive())
        return;
    m_step = 0;
    m_timer.start();
}

void RecordingBadge::stopPulse()
{
    const bool wasDimmed = m_step != 0;
    m_timer.stop();
    m_step = 0;
    if (wasDimmed)
        Q_EMIT iconChanged();
}

double RecordingBadge::opacity() const
{
    const int last = int(m_opacities.size()) - 1;
    const int period = 2 * last;
    const int position = m_step % period;
    return m_opacities[size_t(position <= last ? position : period - position)];
}

void RecordingBadge::advance()
{
    m_step = (m_step + 1) % (2 * (int(m_opacities.size()) - 1));
    Q_EMIT iconChanged();
}

QPixmap RecordingBadge::frame(double opacity) const
{
    QPixmap image = m_base.copy();
    if (!m_visible)
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(opacity);
    painter.setBrush(m_warning ? orange : red);
    painter.drawEllipse(QRectF(dotRect()).adjusted(0.5, 0.5, -0.5, -0.5));
    return image;
}

QIcon RecordingBadge::icon() const
{
    if (!m_visible)
        return QIcon(m_base);
    // The frames of the pulse are painted once per colour and reused.
    if (m_frames.empty()) {
        for (const double opacity : m_opacities)
            m_frames.push_back(frame(opacity));
    }
    const int last = int(m_opacities.size()) - 1;
    const int position = m_step % (2 * last);
    return QIcon(m_frames[size_t(position <= last ? position : 2 * last - position)]);
}

} // namespace sayloom
