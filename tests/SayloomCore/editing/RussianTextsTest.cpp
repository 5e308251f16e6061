#include "editing/RussianTexts.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;
using namespace sayloom;

namespace {

struct SecondsCase {
    double seconds;
    QString text;
};

TEST(RussianTextsTest, LongDurations)
{
    const QList<SecondsCase> cases = {
        {3725, u"1 ч 2 мин"_s},   {75, u"1 мин 15 с"_s},   {30, u"0 мин 30 с"_s},     {120, u"2 мин"_s},
        {0, u"0 мин"_s},          {59, u"0 мин 59 с"_s},   {60, u"1 мин"_s},          {3599, u"59 мин 59 с"_s},
        {3600, u"1 ч 0 мин"_s},   {7199.9, u"1 ч 59 мин"_s}, {59.99, u"0 мин 59 с"_s}, {36000, u"10 ч 0 мин"_s},
        // Truncation toward zero, remainders with the sign of the value.
        {-2.9, u"0 мин -2 с"_s}, {-75, u"-1 мин -15 с"_s},
    };
    for (const SecondsCase &c : cases)
        EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;
}

TEST(RussianTextsTest, ShortDurations)
{
    const QList<SecondsCase> cases = {
        {45, u"45 с"_s},  {600, u"10 м"_s},     {3900, u"1 ч 5 м"_s}, {59.9, u"59 с"_s},  {60, u"1 м"_s},
        {3599, u"59 м"_s}, {3600, u"1 ч 0 м"_s}, {0, u"0 с"_s},        {-5, u"-5 с"_s}, {90061, u"25 ч 1 м"_s},
    };
    for (const SecondsCase &c : cases)
        EXPECT_EQ(shortDuration(c.seconds), c.text) << c.seconds;
}

TEST(RussianTextsTest, Timestamps)
{
    const QList<SecondsCase> cases = {
        {75.4, u"01:15"_s},   {3725, u"1:02:05"_s}, {36000, u"10:00:00"_s}, {-5, u"00:00"_s},
        {59.99, u"00:59"_s},  {3599, u"59:59"_s},   {3600, u"1:00:00"_s},   {0, u"00:00"_s},
        {3599.999, u"59:59"_s}, {-3725, u"00:00"_s}, {360000, u"100:00:00"_s},
    };
    for (const SecondsCase &c : cases)
        EXPECT_EQ(timestampText(c.seconds), c.text) << c.seconds;
}

TEST(RussianTextsTest, ValuesThatAreNotFiniteOrBeyondRangeAreCountedSafely)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(formatDuration(nan), u"0 мин"_s);
    EXPECT_EQ(shortDuration(nan), u"0 с"_s);
    EXPECT_EQ(timestampText(nan), u"00:00"_s);
    EXPECT_EQ(timestampText(-infinity), u"00:00"_s);
    // Clamped to the largest 64-bit value, 9223372036854775807 s.
    EXPECT_EQ(timestampText(infinity), u"2562047788015215:30:07"_s);
    EXPECT_EQ(timestampText(1e300), u"2562047788015215:30:07"_s);
    EXPECT_EQ(formatDuration(infinity), u"2562047788015215 ч 30 мин"_s);
    EXPECT_EQ(shortDuration(-infinity), u"-9223372036854775808 с"_s);
}

struct CountCase {
    qint64 count;
    QString meetings;
};

TEST(RussianTextsTest, MeetingCountsTakeTheRussianForm)
{
    const QList<CountCase> cases = {
        {1, u"1 встреча"_s},    {3, u"3 встречи"_s},    {5, u"5 встреч"_s},     {11, u"11 встреч"_s},
        {21, u"21 встреча"_s},  {112, u"112 встреч"_s}, {122, u"122 встречи"_s}, {0, u"0 встреч"_s},
        {12, u"12 встреч"_s},   {14, u"14 встреч"_s},   {22, u"22 встречи"_s},  {111, u"111 встреч"_s},
        {1001, u"1001 встреча"_s}, {-1, u"-1 встреч"_s}, {-2, u"-2 встреч"_s},
    };
    for (const CountCase &c : cases)
        EXPECT_EQ(meetingsCountText(c.count), c.meetings) << c.count;
}

TEST(RussianTextsTest, EveryCountedNounHasItsThreeForms)
{
    EXPECT_EQ(chatsCountText(2), u"2 чата"_s);
    EXPECT_EQ(chatsCountText(1), u"1 чат"_s);
    EXPECT_EQ(chatsCountText(5), u"5 чатов"_s);
    EXPECT_EQ(linesCountText(14), u"14 реплик"_s);
    EXPECT_EQ(linesCountText(31), u"31 реплика"_s);
    EXPECT_EQ(linesCountText(44), u"44 реплики"_s);
    EXPECT_EQ(subprojectsCountText(101), u"101 подпроект"_s);
    EXPECT_EQ(subprojectsCountText(104), u"104 подпроекта"_s);
    EXPECT_EQ(subprojectsCountText(113), u"113 подпроектов"_s);
}

struct SearchCase {
    QString query;
    QString text;
    bool found;
};

TEST(RussianTextsTest, SearchIgnoresCaseAndDiacritics)
{
    const QString decomposedYo = u"Е\u0308лка"_s; // «Ё» as «Е» and a combining diaeresis
    const QList<SearchCase> cases = {
        {u"ЕЛК"_s, u"Ёлка"_s, true},
        {u"ЕЛК"_s, decomposedYo, true},
        {u"ёлк"_s, u"ЕЛКА"_s, true},
        {u"и"_s, u"мой"_s, true},
        {u"й"_s, u"мои"_s, true},
        {u"Й"_s, u"мои"_s, true},
        {u"cafe"_s, u"Un CAFÉ noir"_s, true},
        {u"ёж"_s, u"Ёлка"_s, false},
        {u" елка"_s, u"Ёлка"_s, false}, // the query is not trimmed
        {u"елка палка"_s, u"Ёлка и палка"_s, false}, // nor split into words
        {QString(), u"Ёлка"_s, false},
        {QString(), QString(), false},
        {u"\u0308"_s, u"Ёлка"_s, false}, // only a mark: nothing left to look for
        {u"а"_s, QString(), false},
    };
    for (const SearchCase &c : cases)
        EXPECT_EQ(textContains(c.query, c.text), c.found) << c.query.toStdString() << " in " << c.text.toStdString();
}

} // namespace
