#include "BrandWaveMark.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace sayloom {
namespace {

// Hides the mark from assistive technology: it reports itself invisible and without a name.
class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return QString(); }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("sayloom::BrandWaveMarkView") && object && object->isWidgetType())
        return new HiddenAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

QSizeF BrandWaveMark::size() const
{
    const auto count = static_cast<double>(ratios.size());
    const double width = count > 0 ? count * barWidth() + (count - 1) * gap() : 0;
    return {width, height};
}

QList<QRectF> BrandWaveMark::barRects() const
{
    QList<QRectF> bars;
    const double width = barWidth();
    double x = 0;
    for (const double ratio : ratios) {
        const double barHeight = height * ratio;
        bars.append(QRectF(x, (height - barHeight) / 2, width, barHeight));
        x += width + gap();
    }
    return bars;
}

void BrandWaveMark::paint(QPainter &painter, QPointF topLeft) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (QRectF bar : barRects()) {
        bar.translate(topLeft);
        QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
        gradient.setColorAt(0, QColor::fromRgbF(0.184f, 0.702f, 0.635f));
        gradient.setColorAt(1, QColor::fromRgbF(0.024f, 0.439f, 0.420f));
        const double radius = std::min(bar.width(), bar.height()) / 2;
        QPainterPath capsule;
        capsule.addRoundedRect(bar, radius, radius);
        painter.fillPath(capsule, gradient);
    }
    painter.restore();
}

BrandWaveMarkView::BrandWaveMarkView(BrandWaveMark mark, QWidget *parent) : QWidget(parent), m_mark(std::move(mark))
{
    installAccessibleFactory();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BrandWaveMarkView::sizeHint() const
{
    const QSizeF size = m_mark.size();
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

void BrandWaveMarkView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QSizeF size = m_mark.size();
    m_mark.paint(painter, QPointF((width() - size.width()) / 2, (height() - size.height()) / 2));
}

} // namespace sayloom
