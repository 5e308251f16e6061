#include "interfacekit/KitLayouts.h"

#include <QWidget>

#include <cmath>

namespace sayloom {

namespace {

double itemHeight(QLayoutItem *item, double width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(int(std::lround(width))) : item->sizeHint().height();
}

QSize ceiled(const QSizeF &size)
{
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

} // namespace

KitLayout::~KitLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void KitLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int KitLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *KitLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *KitLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QSize KitLayout::minimumSize() const
{
    QSize size(0, 0);
    for (QLayoutItem *item : visibleItems())
        size = size.expandedTo(QSize(item->minimumSize().width(), 0));
    return size + QSize(horizontalMargins(), verticalMargins());
}

QList<QLayoutItem *> KitLayout::visibleItems() const
{
    QList<QLayoutItem *> items;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            items.append(item);
    }
    return items;
}

QRect KitLayout::contentRect(const QRect &rect) const
{
    return rect.marginsRemoved(contentsMargins());
}

int KitLayout::horizontalMargins() const
{
    return contentsMargins().left() + contentsMargins().right();
}

int KitLayout::verticalMargins() const
{
    return contentsMargins().top() + contentsMargins().bottom();
}

FlowLayout::FlowLayout(double spacing, QWidget *parent)
    : KitLayout(parent)
{
    m_arrangement.spacing = spacing;
    setContentsMargins(0, 0, 0, 0);
}

QList<QSizeF> FlowLayout::idealSizes() const
{
    QList<QSizeF> sizes;
    for (QLayoutItem *item : visibleItems())
        sizes.append(QSizeF(item->sizeHint()));
    return sizes;
}

QSize FlowLayout::sizeHint() const
{
    return ceiled(m_arrangement.sizeThatFits(std::nullopt, idealSizes())) + QSize(horizontalMargins(), verticalMargins());
}

int FlowLayout::heightForWidth(int width) const
{
    const double inner = width - horizontalMargins();
    return int(std::ceil(m_arrangement.sizeThatFits(inner, idealSizes()).height())) + verticalMargins();
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QList<QLayoutItem *> items = visibleItems();
    const QList<QRectF> rects = m_arrangement.place(QRectF(contentRect(rect)), idealSizes());
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i]->setGeometry(rects[i].toRect());
}

AdaptiveColumnsLayout::AdaptiveColumnsLayout(double minimum, double spacing, double rowSpacing, QWidget *parent)
    : KitLayout(parent)
{
    m_arrangement = {minimum, spacing, rowSpacing};
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveColumnsArrangement::MeasureHeight AdaptiveColumnsLayout::measure(const QList<QLayoutItem *> &items) const
{
    return [items](int index, double width) { return itemHeight(items[index], width); };
}

QSize AdaptiveColumnsLayout::sizeHint() const
{
    const QList<QLayoutItem *> items = visibleItems();
    return ceiled(m_arrangement.sizeThatFits(std::nullopt, int(items.size()), measure(items)))
        + QSize(horizontalMargins(), verticalMargins());
}

int AdaptiveColumnsLayout::heightForWidth(int width) const
{
    const QList<QLayoutItem *> items = visibleItems();
    const double inner = width - horizontalMargins();
    return int(std::ceil(m_arrangement.sizeThatFits(inner, int(items.size()), measure(items)).height())) + verticalMargins();
}

void AdaptiveColumnsLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QList<QLayoutItem *> items = visibleItems();
    const QList<QRectF> rects = m_arrangement.place(QRectF(contentRect(rect)), int(items.size()), measure(items));
    for (qsizetype i = 0; i < rects.size(); ++i)
        items[i]->setGeometry(rects[i].toRect());
}

CappedWidthLayout::CappedWidthLayout(double maxWidth, QWidget *parent)
    : KitLayout(parent)
{
    m_arrangement.maxWidth = maxWidth;
    setContentsMargins(0, 0, 0, 0);
}

CappedWidthArrangement::MeasureSize CappedWidthLayout::measure() const
{
    const QList<QLayoutItem *> items = visibleItems();
    if (items.isEmpty())
        return {};
    QLayoutItem *child = items.first();
    return [child](std::optional<double> width) {
        if (!width)
            return QSizeF(child->sizeHint());
        return QSizeF(*width, itemHeight(child, *width));
    };
}

QSize CappedWidthLayout::sizeHint() const
{
    return ceiled(m_arrangement.sizeThatFits(std::nullopt, measure())) + QSize(horizontalMargins(), verticalMargins());
}

int CappedWidthLayout::heightForWidth(int width) const
{
    const double inner = width - horizontalMargins();
    return int(std::ceil(m_arrangement.sizeThatFits(inner, measure()).height())) + verticalMargins();
}

void CappedWidthLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QList<QLayoutItem *> items = visibleItems();
    if (items.isEmpty())
        return;
    items.first()->setGeometry(m_arrangement.place(QRectF(contentRect(rect)), measure()).toRect());
}

} // namespace sayloom
