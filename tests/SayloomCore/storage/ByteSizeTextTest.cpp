#include "storage/ByteSizeText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sayloom;

namespace {
const QString nbsp(QChar(0x00A0));
}

TEST(ByteSizeText, FormatsDecimalStepsWithACommaAndANoBreakSpace)
{
    const std::vector<std::pair<qint64, QString>> cases = {
        {0, QStringLiteral("0 Б")},
        {-5, QStringLiteral("0 Б")},
        {1, u"1"_qs + nbsp + u"Б"_qs},
        {999, u"999"_qs + nbsp + u"Б"_qs},
        {1000, u"1,0"_qs + nbsp + u"КБ"_qs},
        {1536, u"1,5"_qs + nbsp + u"КБ"_qs},
        {9949, u"9,9"_qs + nbsp + u"КБ"_qs},
        {9960, u"10,0"_qs + nbsp + u"КБ"_qs},
        {25000000, u"25"_qs + nbsp + u"МБ"_qs},
        {999600000, u"1000"_qs + nbsp + u"МБ"_qs},
        {3221225472, u"3,2"_qs + nbsp + u"ГБ"_qs},
        {std::numeric_limits<qint64>::max(), u"9223"_qs + nbsp + u"ПБ"_qs},
    };
    for (const auto &[bytes, expected] : cases)
        EXPECT_EQ(ByteSizeText::format(bytes), expected) << bytes;
}

TEST(ByteSizeText, GroupsDigitsAndAgreesTheNoun)
{
    EXPECT_EQ(ByteSizeText::groupedInteger(5), u"5"_qs);
    EXPECT_EQ(ByteSizeText::groupedInteger(1234), u"1"_qs + nbsp + u"234"_qs);
    EXPECT_EQ(ByteSizeText::groupedInteger(1234567), u"1"_qs + nbsp + u"234"_qs + nbsp + u"567"_qs);
    EXPECT_EQ(ByteSizeText::groupedInteger(-1000), QString(QChar(0x2212)) + u"1"_qs + nbsp + u"000"_qs);
    EXPECT_EQ(ByteSizeText::groupedInteger(std::numeric_limits<qint64>::min()).size(), 1 + 19 + 6);

    const std::vector<std::pair<qint64, QString>> nouns = {
        {1, u"символ"_qs},    {2, u"символа"_qs},   {5, u"символов"_qs}, {11, u"символов"_qs},
        {21, u"символ"_qs},   {22, u"символа"_qs},  {111, u"символов"_qs}, {1001, u"символ"_qs},
        {-1, u"символов"_qs}, {-2, u"символов"_qs}, {0, u"символов"_qs},  {14, u"символов"_qs},
    };
    for (const auto &[count, noun] : nouns)
        EXPECT_EQ(ByteSizeText::characterCount(count), ByteSizeText::groupedInteger(count) + nbsp + noun) << count;
    EXPECT_EQ(ByteSizeText::characterCount(1001), u"1"_qs + nbsp + u"001"_qs + nbsp + u"символ"_qs);
}
