#include "foundation/Date.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace sayloom;

TEST(Date, ConvertsToAndFromDateTime)
{
    const Date date(1'797'497'728.25);   // 2026-12-17 08:55:28.250 UTC
    const QDateTime utc = date.toDateTime();
    EXPECT_EQ(utc.timeSpec(), Qt::UTC);
    EXPECT_EQ(utc.date(), QDate(2026, 12, 17));
    EXPECT_EQ(utc.time(), QTime(8, 55, 28, 250));
    EXPECT_EQ(Date::fromDateTime(utc), date);
    // The same instant seen in another zone is the same date.
    EXPECT_EQ(Date::fromDateTime(utc.toTimeZone(QTimeZone(3 * 3600))), date);
    EXPECT_EQ(Date::fromDateTime(date.toLocalDateTime()), date);
}

TEST(Date, WritesIso8601)
{
    EXPECT_EQ(Date(0).iso8601(), QStringLiteral("1970-01-01T00:00:00Z"));
    EXPECT_EQ(Date(1'797'497'728).iso8601(), QStringLiteral("2026-12-17T08:55:28Z"));
    EXPECT_EQ(Date(1'797'497'728.5).iso8601(), QStringLiteral("2026-12-17T08:55:28.500Z"));
    EXPECT_EQ(Date(-1).iso8601(), QStringLiteral("1969-12-31T23:59:59Z"));
}

TEST(Date, ReadsIso8601)
{
    struct Case {
        const char *text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"2026-12-17T08:55:28Z", 1'797'497'728},
        {"2026-12-17T08:55:28.500Z", 1'797'497'728.5},
        {"2026-12-17T11:55:28+03:00", 1'797'497'728},
        {"2026-12-17T03:55:28-05:00", 1'797'497'728},
        {"2026-12-17T08:55:28", 1'797'497'728},   // no zone: UTC
        {"", std::nullopt},
        {"вчера", std::nullopt},
        {"2026-13-17T08:55:28Z", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto parsed = Date::fromIso8601(QString::fromUtf8(c.text));
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
        if (parsed) {
            EXPECT_DOUBLE_EQ(parsed->secondsSince1970(), *c.seconds) << c.text;
        }
    }
}

TEST(Date, RoundTripsThroughText)
{
    for (double seconds : {0.0, 1.0, 1'797'497'728.125, 4'102'444'800.0, -86'400.5}) {
        const auto back = Date::fromIso8601(Date(seconds).iso8601());
        ASSERT_TRUE(back);
        EXPECT_DOUBLE_EQ(back->secondsSince1970(), seconds);
    }
}

TEST(Date, OrdersAndMeasures)
{
    const Date earlier(100), later(160.5);
    EXPECT_LT(earlier, later);
    EXPECT_DOUBLE_EQ(later.secondsSince(earlier), 60.5);
    EXPECT_EQ(earlier.addingSeconds(60.5), later);
    const Date now = Date::now();
    EXPECT_GT(now.secondsSince1970(), 1'700'000'000);
}
