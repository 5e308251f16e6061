#include "CalendarTestSupport.h"
#include "calendar/ArchiveCalendarHourScale.h"

using namespace sayloom;
using namespace sayloom::testing;
using ArchiveCalendarLayout::Segment;

namespace {

Segment segment(int number, int startMinute, int endMinute)
{
    return Segment{entryId(number), Date(0), startMinute, endMinute, true};
}

} // namespace

TEST(ArchiveCalendarHourScale, EmptyWeekSqueezesTheNight)
{
    const ArchiveCalendarHourScale scale({}, std::nullopt, 60, 16);
    EXPECT_DOUBLE_EQ(scale.totalHeight(), 932);
    for (int hour = 0; hour < 24; ++hour) {
        const double expected = hour < 7 ? 16.0 / 7 : hour >= 22 ? 8.0 : 60.0;
        EXPECT_DOUBLE_EQ(scale.heights()[hour], expected) << hour;
        EXPECT_EQ(scale.isCompressed(hour), hour < 7 || hour >= 22) << hour;
        EXPECT_EQ(scale.startsCompressedRun(hour), hour == 0 || hour == 22) << hour;
    }
    EXPECT_EQ(scale.offsets()[0], 0);
    for (int hour = 0; hour < 24; ++hour)
        EXPECT_DOUBLE_EQ(scale.offsets()[hour + 1], scale.offsets()[hour] + scale.heights()[hour]);
    EXPECT_EQ(scale.hourHeight(), 60);
}

TEST(ArchiveCalendarHourScale, BusyHoursKeepTheirHeight)
{
    struct Case {
        const char *name;
        QList<Segment> segments;
        std::optional<QUuid> live;
        QList<int> fullHours;   // outside 7 … 21
        double total;
    };
    const Case cases[] = {
        {"5:30 to 6:30", {segment(1, 330, 390)}, {}, {5, 6}, 16 + 60 * 17 + 16},
        {"ten minutes at 23:50", {segment(1, 1430, 1440)}, {}, {23}, 16 + 60 * 15 + 16 + 60},
        {"live from 21:10", {segment(1, 1270, 1300)}, entryId(1), {22, 23}, 16 + 60 * 17},
        {"not live from 21:10", {segment(1, 1270, 1300)}, entryId(2), {}, 932},
        {"busy hour 3", {segment(1, 180, 200)}, {}, {3}, 16 + 60 + 16 + 60 * 15 + 16},
        {"short block reaches the next hour", {segment(1, 350, 355)}, {}, {5, 6}, 16 + 60 * 17 + 16},
        {"ends on the hour", {segment(1, 300, 360)}, {}, {5}, 16 + 60 + 16 + 60 * 15 + 16},
        {"whole day", {segment(1, 0, 1440)}, {}, {0, 1, 2, 3, 4, 5, 6, 22, 23}, 1440},
    };
    for (const Case &c : cases) {
        const ArchiveCalendarHourScale scale(c.segments, c.live, 60, 16);
        EXPECT_DOUBLE_EQ(scale.totalHeight(), c.total) << c.name;
        for (int hour : c.fullHours)
            EXPECT_EQ(scale.heights()[hour], 60) << c.name << " hour " << hour;
    }
    const ArchiveCalendarHourScale split({segment(1, 180, 200)}, std::nullopt, 60, 16);
    for (int hour : {0, 1, 2, 4, 5, 6})
        EXPECT_DOUBLE_EQ(split.heights()[hour], 16.0 / 3) << hour;
    EXPECT_TRUE(split.startsCompressedRun(0));
    EXPECT_FALSE(split.startsCompressedRun(1));
    EXPECT_FALSE(split.startsCompressedRun(3));
    EXPECT_TRUE(split.startsCompressedRun(4));
    const ArchiveCalendarHourScale early({segment(1, 330, 390)}, std::nullopt, 60, 16);
    for (int hour = 0; hour < 5; ++hour)
        EXPECT_DOUBLE_EQ(early.heights()[hour], 3.2) << hour;
}

TEST(ArchiveCalendarHourScale, PositionsOfMinutes)
{
    const ArchiveCalendarHourScale scale({}, std::nullopt, 60, 16);
    struct Case {
        int minute;
        double y;
    };
    const Case cases[] = {
        {-5, 0}, {0, 0}, {210, 16.0 / 7 * 3.5}, {420, 16}, {450, 46}, {1320, 916}, {1350, 920},
        {1439, 932 - 8.0 / 60}, {1440, 932}, {1500, 932},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(scale.y(c.minute), c.y, 1e-9) << c.minute;
    double previous = -1;
    for (int minute = 0; minute <= 1440; ++minute) {
        EXPECT_GT(scale.y(minute), previous) << minute;
        previous = scale.y(minute);
    }
}

TEST(ArchiveCalendarHourScale, RunsNotBelowTheHourHeightAreNotCompressed)
{
    // A squeezed run as tall as or taller than full hours reports no compressed hour.
    const ArchiveCalendarHourScale tall({}, std::nullopt, 60, 500);
    EXPECT_DOUBLE_EQ(tall.heights()[22], 250);
    EXPECT_DOUBLE_EQ(tall.heights()[0], 500.0 / 7);
    for (int hour = 0; hour < 24; ++hour) {
        EXPECT_FALSE(tall.isCompressed(hour)) << hour;
        EXPECT_FALSE(tall.startsCompressedRun(hour)) << hour;
    }
    const ArchiveCalendarHourScale equal({}, std::nullopt, 8, 16);
    EXPECT_FALSE(equal.isCompressed(22));
    EXPECT_TRUE(equal.isCompressed(0));
    EXPECT_EQ(ArchiveCalendarHourScale({}, std::nullopt, 60, 16), ArchiveCalendarHourScale({}, std::nullopt, 60, 16));
}
