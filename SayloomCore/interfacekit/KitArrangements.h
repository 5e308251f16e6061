#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

namespace sayloom {

// The geometry of the kit's three layouts, apart from any widget: sizes of the children come in
// (ideal sizes, or a height for a given width through a callback), rectangles go out. A width of
// none means "unspecified": the layout answers its ideal size.

// Children left to right at their ideal sizes; a child that would pass the limit opens a new line
// (the first child of a line never breaks). Lines are top-aligned.
struct FlowArrangement {
    double spacing = 8;

    QSizeF sizeThatFits(std::optional<double> width, const QList<QSizeF> &idealSizes) const;
    QList<QRectF> place(const QRectF &bounds, const QList<QSizeF> &idealSizes) const;
};

// A grid of equal columns whose number follows the width.
struct AdaptiveColumnsArrangement {
    double minimum = 150;
    double spacing = 12;
    double rowSpacing = 6;

    // Height of child `index` at the given column width.
    using MeasureHeight = std::function<double(int index, double width)>;

    struct Columns {
        int count = 0;
        double width = 0;
        bool operator==(const Columns &) const = default;
    };
    Columns columns(int childCount, double width) const;
    QSizeF sizeThatFits(std::optional<double> width, int childCount, const MeasureHeight &measure) const;
    QList<QRectF> place(const QRectF &bounds, int childCount, const MeasureHeight &measure) const;

private:
    QList<double> rowHeights(int childCount, const Columns &columns, const MeasureHeight &measure) const;
};

// Offers its one child no more than `maxWidth` and never more than the child's ideal width.
struct CappedWidthArrangement {
    double maxWidth = 600;

    // The child's size for a proposed width (none: its ideal size).
    using MeasureSize = std::function<QSizeF(std::optional<double> width)>;

    QSizeF sizeThatFits(std::optional<double> width, const MeasureSize &measure) const;
    QRectF place(const QRectF &bounds, const MeasureSize &measure) const;
};

} // namespace sayloom
