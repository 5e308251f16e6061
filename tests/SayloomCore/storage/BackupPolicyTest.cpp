#include "storage/BackupPolicy.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace sayloom;
using namespace Qt::StringLiterals;

namespace {

const QTimeZone berlin("Europe/Berlin");


// A moment given in Berlin's local time.
Date berlinTime(int y, int mo, int d, int h, int mi, int s = 0)
{
    return Date(double(QDateTime(QDate(y, mo, d), QTime(h, mi, s), berlin).toSecsSinceEpoch()));
}

QString stampOf(Date moment)
{
    return SnapshotStamp::stamp(moment, berlin);
}

} // namespace

TEST(SnapshotStamp, ReadsOnlyRealLocalTimes)
{
    const Date moment = berlinTime(2026, 3, 5, 14, 7, 9);
    EXPECT_EQ(stampOf(moment), u"20260305-140709"_s);
    EXPECT_EQ(SnapshotStamp::date(u"20260305-140709"_s, berlin), moment);

    const QStringList unreadable = {u""_s,        u"20260305140709"_s,  u"20260305-1407090"_s, u"20260305_140709"_s,
                                    u"2026030a-140709"_s, u"20261305-140709"_s, u"20260431-120000"_s, u"20260305-240000"_s,
                                    u"20260305-126000"_s, u"2026٠305-140709"_s};
    for (const QString &text : unreadable)
        EXPECT_FALSE(SnapshotStamp::date(text, berlin)) << text.toStdString();
    // 02:30 on the night clocks spring forward does not exist locally, yet the stamp is readable.
    EXPECT_TRUE(SnapshotStamp::date(u"20260329-023000"_s, berlin));
}

TEST(AutomaticSnapshotDecision, ThrottlesForSixHoursAfterTheNewestPastSnapshot)
{
    const Date now = berlinTime(2026, 3, 5, 18, 0);
    auto decide = [&](const QStringList &stamps) { return AutomaticSnapshotDecision::decide(stamps, now, berlin, 21600); };

    EXPECT_TRUE(decide({}).isDue());
    EXPECT_TRUE(decide({u"garbage"_s, u"20261305-000000"_s}).isDue());
    const Date recent = now.addingSeconds(-(5 * 3600 + 59 * 60));
    EXPECT_EQ(decide({stampOf(recent), u"20260101-000000"_s}),
              (AutomaticSnapshotDecision{AutomaticSnapshotDecision::Throttled{recent, recent.addingSeconds(21600)}}));
    EXPECT_TRUE(decide({stampOf(now.addingSeconds(-21600))}).isDue());
    // A snapshot dated in the future (the clock was set back) does not throttle.
    EXPECT_TRUE(decide({stampOf(now.addingSeconds(86400))}).isDue());
}

TEST(RetentionPlan, KeepsWhatThePolicyNames)
{
    const Date now = berlinTime(2026, 3, 10, 20, 0);
    const BackupPolicy policy;
    struct Case {
        const char *name;
        QStringList stamps;
        QHash<QString, qint64> sizes;
        QSet<QString> protectedStamps;
        BackupPolicy policy;
        QStringList keep, byAge, byBudget;
    };
    auto hourly = [&](int count) {
        QStringList stamps;
        for (int h = 0; h < count; ++h)
            stamps.append(stampOf(berlinTime(2026, 3, 10, 8 + h, 0)));
        return stamps;
    };
    auto daily = [&](int days) {
        QStringList stamps;
        for (int d = days - 1; d >= 0; --d)
            stamps.append(stampOf(berlinTime(2026, 3, 10 - d, 0, 30)));
        return stamps;
    };
    const QStringList ten = hourly(10);
    const QStringList days = daily(10);
    const QString tomorrow = stampOf(berlinTime(2026, 3, 11, 9, 0));
    const QString earlyDay3 = stampOf(berlinTime(2026, 3, 6, 9, 0)), lateDay3 = stampOf(berlinTime(2026, 3, 6, 17, 0));
    const qint64 gib = 1073741824;
    BackupPolicy keepNone = policy;
    keepNone.keepLatest = 0;
    keepNone.dailyDays = 0;

    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}, policy, {}, {}, {}},
        {"unreadable names are never removed", {u"junk"_s, u"20261305-000000"_s}, {}, {}, policy, {}, {}, {}},
        {"ten today: the three newest", ten, {}, {}, policy, ten.mid(7), ten.mid(0, 7), {}},
        {"one a day for ten days: the last seven", days, {}, {}, policy, days.mid(3), days.mid(0, 3), {}},
        {"the later of two on one day",
         {earlyDay3, lateDay3, days[7], days[8], days[9]}, {}, {}, policy,
         {lateDay3, days[7], days[8], days[9]}, {earlyDay3}, {}},
        {"a future snapshot is kept", {tomorrow}, {}, {}, policy, {tomorrow}, {}, {}},
        {"a protected old one is kept", {days[0], days[9]}, {}, {days[0]}, policy, {days[0], days[9]}, {}, {}},
        {"keepLatest 0 still keeps the newest", {days[0], days[1]}, {}, {}, keepNone, {days[1]}, {days[0]}, {}},
        {"over budget: oldest kept ones go, protected ones stay, the newest always",
         days.mid(3),
         {{days[3], gib}, {days[4], gib}, {days[5], gib}, {days[6], gib}, {days[7], gib}, {days[8], gib}, {days[9], 4 * gib}},
         {days[3]}, policy,
         {days[3], days[9]}, {}, days.mid(4, 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RetentionPlan plan = RetentionPlan::compute(c.stamps, c.sizes, now, berlin, c.policy, c.protectedStamps);
        EXPECT_EQ(plan.keep, c.keep);
        EXPECT_EQ(plan.removeByAge, c.byAge);
        EXPECT_EQ(plan.removeByBudget, c.byBudget);
    }
}

TEST(RetentionPlan, BudgetStopsAsSoonAsTheRestFits)
{
    const Date now = berlinTime(2026, 3, 10, 20, 0);
    QStringList stamps;
    QHash<QString, qint64> sizes;
    for (int h = 0; h < 3; ++h) {
        stamps.append(stampOf(berlinTime(2026, 3, 10, 8 + h, 0)));
        sizes.insert(stamps.last(), 1610612736);   // 1.5 GiB each
    }
    const RetentionPlan plan = RetentionPlan::compute(stamps, sizes, now, berlin, BackupPolicy{}, {});
    EXPECT_EQ(plan.removeByBudget, QStringList{stamps[0]});
    EXPECT_EQ(plan.keep, stamps.mid(1));
    EXPECT_EQ(plan.removed(), QStringList{stamps[0]});
}
