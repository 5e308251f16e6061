#include "settingswindow/SettingsFormControls.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::SettingsFormControls;
using namespace Qt::StringLiterals;

namespace {

TEST(SettingsFormControls, SecondsAndHoursTexts)
{
    const QList<std::pair<double, QString>> seconds{
        {30, u"30 сек"_s}, {0.5, u"0.5 сек"_s}, {0.25, u"0.25 сек"_s}, {0, u"0 сек"_s},
        {0.1 * 3, u"0.3 сек"_s}, {0.1 + 0.2, u"0.3 сек"_s}, {119.5, u"119.5 сек"_s}, {1.0 / 3, u"0.33 сек"_s},
    };
    for (const auto &[value, text] : seconds)
        EXPECT_EQ(secondsText(value), text) << value;
    const QList<std::pair<double, QString>> hours{{2, u"2 ч"_s}, {1.5, u"1.5 ч"_s}, {0.5, u"0.5 ч"_s}, {24, u"24 ч"_s}};
    for (const auto &[value, text] : hours)
        EXPECT_EQ(hoursText(value), text) << value;
    EXPECT_EQ(wholeSecondsText(3), u"3 сек"_s);
    EXPECT_EQ(wholeSecondsText(3.9), u"3 сек"_s);
}

TEST(SettingsFormControls, SnappingStoresWholeStepsAsWritten)
{
    struct Case {
        double value;
        double step;
        double stored;
    };
    const QList<Case> cases{
        {2.74, 0.5, 2.5}, {2.75, 0.5, 3.0}, {-2.75, 0.5, -3.0}, {0.33, 0.1, 0.3}, {0.29999, 0.1, 0.3},
        {14.96, 0.1, 15.0}, {7.4, 1, 7}, {12, 5, 10}, {12.5, 5, 15}, {2.7412, 0, 2.7412}, {2.7412, -1, 2.7412},
    };
    for (const Case &c : cases)
        EXPECT_EQ(snapped(c.value, c.step), c.stored) << c.value << " / " << c.step;
    // Every tenth of the pause slider is stored as the number written with one decimal.
    for (int k = 1; k <= 150; ++k) {
        const double stored = valueAt(k, 0.1);
        EXPECT_EQ(stored, QString::asprintf("%.1f", k / 10.0).toDouble()) << k;
        EXPECT_EQ(positionOf(stored, 0.1), k);
        const QString number = k % 10 ? QString::asprintf("%.1f", k / 10.0) : QString::number(k / 10);
        EXPECT_EQ(secondsText(stored), number + u" сек"_s) << k;
    }
    EXPECT_EQ(stepDecimals(0.5), 1);
    EXPECT_EQ(stepDecimals(0.1), 1);
    EXPECT_EQ(stepDecimals(0.25), 2);
    EXPECT_EQ(stepDecimals(5), 0);
}

} // namespace
