#include "foundation/UnicodeText.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QMap>

using namespace Qt::StringLiterals;
using namespace sayloom;

TEST(UnicodeText, TrimsSpacesButKeepsLineBreaks)
{
    EXPECT_EQ(trimmedOfSpaces(u"\t\u00a0 текст \u2003\u3000"_s), u"текст"_s);
    EXPECT_EQ(trimmedOfSpaces(u"\nтекст\r\n"_s), u"\nтекст\r\n"_s);
    EXPECT_EQ(trimmedOfSpaces(u" a\tb "_s), u"a\tb"_s);
    EXPECT_EQ(trimmedOfSpaces(u" \t "_s), QString());
    EXPECT_EQ(trimmedOfSpaces(QString()), QString());
}

TEST(UnicodeText, MostCommonTextBreaksTiesInPlainOrder)
{
    EXPECT_EQ(mostCommonText(QHash<QString, int>{}), std::nullopt);
    EXPECT_EQ(mostCommonText(QHash<QString, int>{{u"b"_s, 2}, {u"a"_s, 1}}), u"b"_s);
    EXPECT_EQ(mostCommonText(QHash<QString, int>{{u"b"_s, 2}, {u"a"_s, 2}, {u"B"_s, 2}}), u"B"_s);
    EXPECT_EQ(mostCommonText(QMap<QString, qint64>{{u"я"_s, 3}, {u"z"_s, 3}}), u"z"_s);
}
