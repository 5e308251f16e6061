#include "CalendarTestSupport.h"
#include "calendar/ArchiveCalendarLayout.h"
#include "calendar/ArchiveCalendarRange.h"

using namespace sayloom;
using namespace sayloom::testing;
using ArchiveCalendarLayout::MonthCell;

namespace {

QList<int> numbers(const QList<ArchiveCalendarEntry> &entries)
{
    QList<int> result;
    for (const ArchiveCalendarEntry &entry : entries)
        result.append(entry.id.toString(QUuid::WithoutBraces).left(8).toInt(nullptr, 16));
    return result;
}

} // namespace

using ArchiveCalendarMonthLayoutTest = ZonedCalendarTest;

TEST_P(ArchiveCalendarMonthLayoutTest, CellsListWhatFitsAndCountTheRest)
{
    const ArchiveCalendarRange range(ArchiveCalendarMode::month, at(2026, 12, 10), calendar);
    QList<ArchiveCalendarEntry> entries;
    for (int number = 5; number >= 1; --number)
        entries.append(calendarEntry(number, at(2026, 12, 17, 8 + number), 1800));
    entries.append(calendarEntry(11, at(2026, 12, 18, 10), 1800));
    entries.append(calendarEntry(12, at(2026, 12, 18, 9), 1800));
    entries.append(calendarEntry(13, at(2026, 12, 18, 11), 1800));
    const qsizetype thursday = range.days.indexOf(at(2026, 12, 17));
    const qsizetype friday = range.days.indexOf(at(2026, 12, 18));
    ASSERT_GE(thursday, 0);

    struct Case {
        int limit;
        QList<int> thursdayListed;
        int thursdayOverflow;
        QList<int> fridayListed;
        int fridayOverflow;
    };
    const Case cases[] = {
        {3, {1, 2}, 3, {12, 11, 13}, 0},
        {5, {1, 2, 3, 4, 5}, 0, {12, 11, 13}, 0},
        {4, {1, 2, 3}, 2, {12, 11, 13}, 0},
        {1, {}, 5, {}, 3},
        {0, {}, 5, {}, 3},
        {-1, {}, 5, {}, 3},
    };
    for (const Case &c : cases) {
        const QList<MonthCell> cells = ArchiveCalendarLayout::monthCells(entries, range.days, c.limit, calendar);
        ASSERT_EQ(cells.size(), 42);
        EXPECT_EQ(numbers(cells[thursday].entries), c.thursdayListed) << c.limit;
        EXPECT_EQ(cells[thursday].overflow, c.thursdayOverflow) << c.limit;
        EXPECT_EQ(numbers(cells[friday].entries), c.fridayListed) << c.limit;
        EXPECT_EQ(cells[friday].overflow, c.fridayOverflow) << c.limit;
        for (qsizetype index = 0; index < cells.size(); ++index) {
            EXPECT_EQ(cells[index].day, range.days[index]);
            if (index != thursday && index != friday) {
                EXPECT_EQ(cells[index], (MonthCell{range.days[index], {}, 0}));
            }
        }
    }
    // Limit 1 with a single entry lists it.
    const QList<MonthCell> single = ArchiveCalendarLayout::monthCells({entries[0]}, range.days, 1, calendar);
    EXPECT_EQ(numbers(single[thursday].entries), QList<int>{5});
    EXPECT_EQ(single[thursday].overflow, 0);
}

TEST_P(ArchiveCalendarMonthLayoutTest, EntriesBelongToTheirStartDayOnly)
{
    const ArchiveCalendarRange range(ArchiveCalendarMode::month, at(2026, 12, 10), calendar);
    const QList<ArchiveCalendarEntry> entries = {
        calendarEntry(2, at(2026, 12, 17, 10), 600),
        calendarEntry(1, at(2026, 12, 17, 10), 600),          // same start: id order
        calendarEntry(3, at(2026, 12, 17, 23, 50), 100 * 60), // runs to 01:30
        calendarEntry(4, at(2026, 11, 29, 23, 59), 7200),     // before the grid's first day
        calendarEntry(5, at(2027, 1, 11), 600),               // after its last day
        calendarEntry(6, at(2026, 11, 30, 0, 0), 60),         // the grid's first moment
    };
    const QList<MonthCell> cells = ArchiveCalendarLayout::monthCells(entries, range.days, 10, calendar);
    ASSERT_EQ(cells.size(), 42);
    int shown = 0;
    for (const MonthCell &cell : cells) {
        shown += int(cell.entries.size()) + cell.overflow;
        if (cell.day == at(2026, 12, 17)) {
            EXPECT_EQ(numbers(cell.entries), (QList<int>{1, 2, 3}));
        } else if (cell.day == at(2026, 11, 30)) {
            EXPECT_EQ(numbers(cell.entries), QList<int>{6});
        } else {
            EXPECT_TRUE(cell.entries.isEmpty());
        }
    }
    EXPECT_EQ(shown, 4);
}

TEST_P(ArchiveCalendarMonthLayoutTest, QuietWeekendColumnsAreNarrow)
{
    const ArchiveCalendarRange range(ArchiveCalendarMode::month, at(2026, 12, 10), calendar);
    // One entry on each of several Saturdays: still quiet.
    QList<ArchiveCalendarEntry> entries = {calendarEntry(1, at(2026, 12, 5, 10), 600),
                                           calendarEntry(2, at(2026, 12, 12, 10), 600),
                                           calendarEntry(3, at(2026, 12, 16, 10), 600),
                                           calendarEntry(4, at(2026, 12, 16, 11), 600)};
    QList<MonthCell> cells = ArchiveCalendarLayout::monthCells(entries, range.days, 3, calendar);
    EXPECT_EQ(ArchiveCalendarLayout::monthColumnWeights(cells, calendar),
              (std::array<double, 7>{1, 1, 1, 1, 1, 0.5, 0.5}));
    // A Saturday with one listed entry and an overflow of one is busy.
    const qsizetype saturday = range.days.indexOf(at(2026, 12, 12));
    cells[saturday].overflow = 1;
    EXPECT_EQ(ArchiveCalendarLayout::monthColumnWeights(cells, calendar),
              (std::array<double, 7>{1, 1, 1, 1, 1, 1, 0.5}));
    // So is one with two entries, both listed, and one whose entries are all in the overflow.
    entries.append(calendarEntry(5, at(2026, 12, 12, 12), 600));
    cells = ArchiveCalendarLayout::monthCells(entries, range.days, 2, calendar);
    EXPECT_EQ(cells[saturday].entries.size(), 2);
    EXPECT_EQ(ArchiveCalendarLayout::monthColumnWeights(cells, calendar),
              (std::array<double, 7>{1, 1, 1, 1, 1, 1, 0.5}));
    cells = ArchiveCalendarLayout::monthCells(entries, range.days, 1, calendar);
    EXPECT_EQ(cells[saturday].overflow, 2);
    EXPECT_EQ(ArchiveCalendarLayout::monthColumnWeights(cells, calendar),
              (std::array<double, 7>{1, 1, 1, 1, 1, 1, 0.5}));
    // Seven weights from fewer cells: the missing columns weigh 1.
    EXPECT_EQ(ArchiveCalendarLayout::monthColumnWeights(cells.mid(0, 6), calendar),
              (std::array<double, 7>{1, 1, 1, 1, 1, 0.5, 1}));
    EXPECT_EQ(ArchiveCalendarLayout::monthColumnWeights({}, calendar), (std::array<double, 7>{1, 1, 1, 1, 1, 1, 1}));
}

INSTANTIATE_TEST_SUITE_P(Zones, ArchiveCalendarMonthLayoutTest, ::testing::ValuesIn(calendarZones), zoneTestName);

TEST(ArchiveCalendarMonthLayout, FittingLines)
{
    struct Case {
        double height;
        double reserved;
        double lineHeight;
        int lines;
    };
    const Case cases[] = {
        {100, 36, 17, 3}, {40, 36, 17, 1}, {70, 36, 17, 2}, {69.9, 36, 17, 1}, {10, 36, 17, 1},
        {1e12, 0, 1e-3, std::numeric_limits<int>::max()}, {std::nan(""), 0, 17, 1}, {100, 36, 0, 1}, {100, 36, -17, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArchiveCalendarLayout::fittingLines(c.height, c.reserved, c.lineHeight), c.lines) << c.height;
    // The month grid's limit from its own height H: max(H − 27, 0) ÷ 6 per cell.
    for (double gridHeight : {0.0, 27.0, 400.0, 640.0})
        EXPECT_GE(ArchiveCalendarLayout::fittingLines(std::max(gridHeight - 27, 0.0) / 6, 36, 17), 1);
    EXPECT_EQ(ArchiveCalendarLayout::fittingLines(std::max(640.0 - 27, 0.0) / 6, 36, 17), 3);
}
