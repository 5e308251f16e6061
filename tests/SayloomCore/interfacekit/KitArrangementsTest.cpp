#include "interfacekit/KitArrangements.h"
#include "interfacekit/TimeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sayloom;

namespace {

const QList<QSizeF> threeChips = {QSizeF(40, 20), QSizeF(40, 24), QSizeF(40, 18)};

AdaptiveColumnsArrangement::MeasureHeight fixedHeights(QList<double> heights)
{
    return [heights](int index, double) { return heights[index]; };
}

} // namespace

TEST(FlowArrangement, BreaksWhenTheNextChildPassesTheLimit)
{
    const FlowArrangement flow{6};
    const QList<QRectF> rects = flow.place(QRectF(0, 0, 100, 200), threeChips);
    ASSERT_EQ(rects.size(), 3);
    EXPECT_EQ(rects[0].topLeft(), QPointF(0, 0));
    EXPECT_EQ(rects[1].topLeft(), QPointF(46, 0));
    EXPECT_EQ(rects[2].topLeft(), QPointF(0, 30));
    EXPECT_EQ(rects[2].size(), QSizeF(40, 18));
    EXPECT_EQ(flow.sizeThatFits(100, threeChips), QSizeF(100, 48));
    // Unspecified width: one line, the trailing gap counts.
    EXPECT_EQ(flow.sizeThatFits(std::nullopt, threeChips), QSizeF(138, 24));
    // Placement is relative to the bounds' origin.
    EXPECT_EQ(flow.place(QRectF(10, 5, 100, 200), threeChips)[2].topLeft(), QPointF(10, 35));
}

TEST(FlowArrangement, EdgeCases)
{
    const FlowArrangement flow{6};
    EXPECT_EQ(flow.sizeThatFits(100, {}), QSizeF(100, 0));
    EXPECT_EQ(flow.sizeThatFits(std::nullopt, {}), QSizeF(0, 0));
    // A child wider than the limit stays on its line at its own width; the next one breaks.
    const QList<QRectF> rects = flow.place(QRectF(0, 0, 100, 100), {QSizeF(150, 10), QSizeF(20, 10)});
    EXPECT_EQ(rects[0], QRectF(0, 0, 150, 10));
    EXPECT_EQ(rects[1].topLeft(), QPointF(0, 16));
}

TEST(AdaptiveColumnsArrangement, ColumnRule)
{
    const AdaptiveColumnsArrangement columns{150, 12, 6};
    struct Case {
        int children;
        double width;
        int count;
        double columnWidth;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    for (const Case &c : {Case{3, 300, 1, 300}, Case{3, 312, 2, 150}, Case{2, 1000, 2, 940.0 / 6}, Case{4, 100, 1, 100},
                          Case{3, infinity, 3, 150}, Case{0, 500, 0, 0}}) {
        SCOPED_TRACE(c.width);
        const AdaptiveColumnsArrangement::Columns grid = columns.columns(c.children, c.width);
        EXPECT_EQ(grid.count, c.count);
        EXPECT_NEAR(grid.width, c.columnWidth, 1e-9);
    }
    // The participants grid's numbers.
    const AdaptiveColumnsArrangement grid{260, 10, 10};
    EXPECT_EQ(grid.columns(4, 540), (AdaptiveColumnsArrangement::Columns{2, 265}));
    EXPECT_EQ(grid.columns(4, 529), (AdaptiveColumnsArrangement::Columns{1, 529}));
    EXPECT_EQ(grid.columns(4, 800), (AdaptiveColumnsArrangement::Columns{3, 260}));
    // The legend in a 400 px column: two per row.
    EXPECT_EQ(columns.columns(5, 400).count, 2);
    // A step that is not positive does not divide: one column.
    EXPECT_EQ((AdaptiveColumnsArrangement{0, 0, 0}.columns(3, 100).count), 1);
}

TEST(AdaptiveColumnsArrangement, SizesAndPlacesRows)
{
    const AdaptiveColumnsArrangement columns{150, 12, 6};
    const auto heights = fixedHeights({20, 30, 10});
    EXPECT_EQ(columns.sizeThatFits(312, 3, heights), QSizeF(312, 30 + 6 + 10));
    EXPECT_EQ(columns.sizeThatFits(std::nullopt, 3, heights), QSizeF(150, 20 + 30 + 10 + 12));
    EXPECT_EQ(columns.sizeThatFits(std::numeric_limits<double>::infinity(), 3, heights), QSizeF(474, 30));
    EXPECT_EQ(columns.sizeThatFits(300, 0, heights), QSizeF(300, 0));
    const QList<QRectF> rects = columns.place(QRectF(5, 5, 312, 100), 3, heights);
    ASSERT_EQ(rects.size(), 3);
    EXPECT_EQ(rects[0], QRectF(5, 5, 150, 20));
    EXPECT_EQ(rects[1], QRectF(5 + 162, 5, 150, 30));
    EXPECT_EQ(rects[2], QRectF(5, 5 + 30 + 6, 150, 10));
}

TEST(CappedWidthArrangement, OffersNoMoreThanTheCapOrTheIdealWidth)
{
    const CappedWidthArrangement capped{600};
    QList<std::optional<double>> offers;
    const auto child = [&](std::optional<double> width) {
        offers.append(width);
        return QSizeF(width ? *width : 400, 20);
    };
    EXPECT_EQ(capped.sizeThatFits(1000, child).width(), 400);
    EXPECT_EQ(capped.sizeThatFits(300, child).width(), 300);
    EXPECT_EQ(capped.sizeThatFits(std::nullopt, child).width(), 400);
    EXPECT_EQ(capped.sizeThatFits(std::nullopt, {}), QSizeF(0, 0));
    EXPECT_EQ(capped.place(QRectF(0, 0, 1000, 50), child), QRectF(0, 0, 600, 50));
}

TEST(FormatMinutesSeconds, Table)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        const char *text;
    } cases[] = {{0, "00:00"}, {5.9, "00:05"}, {65, "01:05"}, {3725, "62:05"}, {infinity, "00:00"},
                 {-infinity, "00:00"}, {std::nan(""), "00:00"}, {-5, "00:00"}, {-0.5, "00:00"},
                 {1e300, "153722867280912930:07"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatMinutesSeconds(c.seconds), QString::fromUtf8(c.text));
    }
}
