#include "interfacekit/KitArrangements.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sayloom {

namespace {

struct FlowWalk {
    QList<QPointF> origins;
    double x = 0;
    double y = 0;
    double lineHeight = 0;
};

FlowWalk walkFlow(double limit, const QList<QSizeF> &sizes, double spacing)
{
    FlowWalk walk;
    for (const QSizeF &size : sizes) {
        if (limit < walk.x + size.width() && walk.x > 0) {
            walk.y += spacing + walk.lineHeight;
            walk.x = 0;
            walk.lineHeight = 0;
        }
        walk.origins.append(QPointF(walk.x, walk.y));
        walk.x += size.width() + spacing;
        walk.lineHeight = std::max(walk.lineHeight, size.height());
    }
    return walk;
}

} // namespace

QSizeF FlowArrangement::sizeThatFits(std::optional<double> width, const QList<QSizeF> &idealSizes) const
{
    const double limit = width ? *width : std::numeric_limits<double>::infinity();
    FlowWalk walk = walkFlow(limit, idealSizes, spacing);
    return QSizeF(std::isfinite(limit) ? limit : walk.x, walk.y + walk.lineHeight);
}

QList<QRectF> FlowArrangement::place(const QRectF &bounds, const QList<QSizeF> &idealSizes) const
{
    FlowWalk walk = walkFlow(bounds.width(), idealSizes, spacing);
    QList<QRectF> rects;
    rects.reserve(idealSizes.size());
    for (qsizetype i = 0; i < idealSizes.size(); ++i)
        rects.append(QRectF(bounds.topLeft() + walk.origins[i], idealSizes[i]));
    return rects;
}

AdaptiveColumnsArrangement::Columns AdaptiveColumnsArrangement::columns(int childCount, double width) const
{
    if (childCount < 1)
        return {0, 0};
    if (!std::isfinite(width))
        return {childCount, minimum};
    // A step that is not positive cannot divide the width: everything goes into one column.
    const double step = minimum + spacing;
    const double fitting = step > 0 ? std::floor((width + spacing) / step) : 1;
    const double k = std::max(fitting, 1.0);
    double columnWidth = (width - spacing * (k - 1)) / k;
    if (!(columnWidth >= 0))
        columnWidth = 0;
    const int count = fitting < 1 ? 1 : int(std::min<double>(childCount, fitting));
    return {count, columnWidth};
}

QList<double> AdaptiveColumnsArrangement::rowHeights(int childCount, const Columns &grid, const MeasureHeight &measure) const
{
    QList<double> heights;
    if (grid.count < 1)
        return heights;
    for (int i = 0; i < childCount; ++i) {
        const double height = measure(i, grid.width);
        if (i % grid.count == 0)
            heights.append(height);
        else
            heights.last() = std::max(heights.last(), height);
    }
    return heights;
}

QSizeF AdaptiveColumnsArrangement::sizeThatFits(std::optional<double> width, int childCount, const MeasureHeight &measure) const
{
    const double available = width ? *width : minimum;
    const Columns grid = columns(childCount, available);
    const QList<double> heights = rowHeights(childCount, grid, measure);
    double height = 0;
    for (double row : heights)
        height += row;
    if (!heights.isEmpty())
        height += rowSpacing * double(heights.size() - 1);
    const double answerWidth = std::isfinite(available)
        ? available
        : grid.width * grid.count + spacing * std::max(grid.count - 1, 0);
    return QSizeF(answerWidth, height);
}

QList<QRectF> AdaptiveColumnsArrangement::place(const QRectF &bounds, int childCount, const MeasureHeight &measure) const
{
    const Columns grid = columns(childCount, bounds.width());
    QList<QRectF> rects;
    if (grid.count < 1)
        return rects;
    QList<double> heights;
    QList<double> childHeights;
    for (int i = 0; i < childCount; ++i) {
        const double height = measure(i, grid.width);
        childHeights.append(height);
        if (i % grid.count == 0)
            heights.append(height);
        else
            heights.last() = std::max(heights.last(), height);
    }
    double y = bounds.top();
    for (int i = 0; i < childCount; ++i) {
        const int row = i / grid.count;
        const int column = i % grid.count;
        if (column == 0 && row >= 1)
            y += rowSpacing + heights[row - 1];
        rects.append(QRectF(bounds.left() + column * (grid.width + spacing), y, grid.width, childHeights[i]));
    }
    return rects;
}

QSizeF CappedWidthArrangement::sizeThatFits(std::optional<double> width, const MeasureSize &measure) const
{
    if (!measure)
        return QSizeF(0, 0);
    const double ideal = measure(std::nullopt).width();
    double offered = std::min(maxWidth, ideal);
    if (width && *width < offered)
        offered = *width;
    return measure(offered);
}

QRectF CappedWidthArrangement::place(const QRectF &bounds, const MeasureSize &measure) const
{
    // Sizing already capped by the ideal width; placement offers the capped bounds as they are.
    Q_UNUSED(measure);
    return QRectF(bounds.topLeft(), QSizeF(std::min(maxWidth, bounds.width()), bounds.height()));
}

} // namespace sayloom
