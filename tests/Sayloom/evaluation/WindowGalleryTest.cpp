// The window gallery probe's windows, switch values and run analysis.

#include "evaluation/WindowGallery.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::EvalHarness;
using sayloom::testing::EnvironmentVariable;

namespace {

WindowMatch found(const QString &name, float distance)
{
    return WindowMatch{name, distance};
}

} // namespace

TEST(WindowGallery, WindowsOfALine)
{
    EXPECT_EQ(lineWindows(10, 12, 1.5, 0.75),
              (QList<std::pair<double, double>>{{10, 11.5}, {10.75, 12}, {11.5, 12}}));
    EXPECT_EQ(lineWindows(12, 14.8, 1.5, 0.75).size(), 4);
    EXPECT_EQ(lineWindows(0, 3, 1.5, 0.75), (QList<std::pair<double, double>>{{0, 1.5}, {0.75, 2.25}, {1.5, 3}, {2.25, 3}}));
    EXPECT_TRUE(lineWindows(0, 0.2, 1.5, 0.75).isEmpty());
}

TEST(WindowGallery, SwitchValuesCountOnlyAsWholeNumbers)
{
    const QList<std::pair<QString, std::optional<double>>> cases = {
        {u"3"_s, 3.0},     {u"-2.5"_s, -2.5}, {u"+.5"_s, 0.5},   {u"1e1"_s, 10.0},
        {u" 3"_s, {}},     {u"3 "_s, {}},     {u"abc"_s, {}},    {u""_s, {}},
        {u"3s"_s, {}},     {u"nan"_s, {}},    {u"inf"_s, {}},    {u"1,5"_s, {}},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(decimalNumber(text), value) << text.toStdString();
    EnvironmentVariable set("SL_WG_TEST_SWITCH", u" 3"_s);
    EXPECT_EQ(envDouble("SL_WG_TEST_SWITCH", 2.0), 2.0);
    EnvironmentVariable absent("SL_WG_TEST_ABSENT", std::nullopt);
    EXPECT_EQ(envDouble("SL_WG_TEST_ABSENT", 2.0), 2.0);
}

TEST(WindowGallery, RunsOfOffLabelWindows)
{
    const QList<WindowBlock> blocks = {
        {12, 14.8, u"Собеседник 2"_s, false},
        {20, 24, u"Вера"_s, true},
        {30, 34, u"Борис"_s, true},
        {40, 44, u"Анна"_s, true},
        {50, 54, u"?"_s, true},
    };
    const QList<QList<WindowMatch>> matches = {
        {found(u"Анна"_s, 0.21f), found(u"Анна"_s, 0.27f), found(u"Пётр Иванов"_s, 0.33f), {}},
        {found(u"Анна"_s, 0.2f), found(u"Борис"_s, 0.2f), found(u"Анна"_s, 0.2f)},
        {found(u"Анна"_s, 0.28f), found(u"Анна"_s, 0.26f)},
        {found(u"Анна"_s, 0.1f), found(u"Анна"_s, 0.1f)},
        {found(u"Борис"_s, 0.1f), found(u"Борис"_s, 0.2f), {}},
    };
    const WindowRunReport report = windowRuns(blocks, matches);
    EXPECT_EQ(report.lines, (QStringList{
                                u"[  12.00→  14.80] «Собеседник 2» содержит 2 окон → «Анна» (мин 0.21, СТРОГО)"_s,
                                u"     окна: Анна(0.21) Анна(0.27) Пётр И(0.33) —"_s,
                                u"[  30.00→  34.00] «Борис» содержит 2 окон → «Анна» (мин 0.26)"_s,
                                u"     окна: Анна(0.28) Анна(0.26)"_s,
                                u"[  50.00→  54.00] «?» содержит 2 окон → «Борис» (мин 0.10, СТРОГО)"_s,
                                u"     окна: Борис(0.10) Борис(0.20) —"_s,
                            }));
    EXPECT_EQ(report.recognizedRuns, 2);
    EXPECT_EQ(report.unnamedRuns, 1);
    EXPECT_EQ(report.strictRuns, 2);
    // Equal counts in text order.
    EXPECT_EQ(report.summary(), u"\nОфф-лейбл прогонов: 2 в узнанных блоках + 1 в «Собеседник»; из них строгих (<0.25): 2\n"
                                u"Пары (метка → найденный): ? → Борис×1, Борис → Анна×1, Собеседник 2 → Анна×1\n"_s);
    EXPECT_EQ(windowRuns({}, {}).summary(),
              u"\nОфф-лейбл прогонов: 0 в узнанных блоках + 0 в «Собеседник»; из них строгих (<0.25): 0\n"
              u"Пары (метка → найденный): —\n"_s);
}
