#include "editing/UtteranceSplit.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using Word = UtteranceSplit::Word;

namespace {

// Texts whose user-perceived characters differ from their UTF-16 units.
const QString decomposedShort = u"и\u0306"_s;                              // «й»: two units, one character
const QString decomposedYo = u"е\u0308"_s;                                 // «ё»: two units, one character
const QString thumbWithTone = u"\U0001F44D\U0001F3FD"_s;                     // four units, one character
const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;     // eight units, one character

} // namespace

namespace sayloom::UtteranceSplit {
void PrintTo(const Word &word, std::ostream *out)
{
    *out << '(' << word.offset << ", \"" << word.word.toStdString() << "\")";
}
} // namespace sayloom::UtteranceSplit

namespace {

TEST(UtteranceSplitTest, WordsAreRunsOfCharactersThatAreNotWhiteSpace)
{
    EXPECT_EQ(UtteranceSplit::words(u"  Да,  давай\nначнём "_s),
              (QList<Word>{{2, u"Да,"_s}, {7, u"давай"_s}, {13, u"начнём"_s}}));
    EXPECT_TRUE(UtteranceSplit::words(QString()).isEmpty());
    EXPECT_TRUE(UtteranceSplit::words(u"   "_s).isEmpty());
    EXPECT_TRUE(UtteranceSplit::words(u" \t\n\u00A0\u2028\u3000"_s).isEmpty());
    // A no-break space and an ideographic space separate words too (White_Space).
    EXPECT_EQ(UtteranceSplit::words(u"а\u00A0б\u3000в"_s), (QList<Word>{{0, u"а"_s}, {2, u"б"_s}, {4, u"в"_s}}));
    // Carriage return and line feed are one character.
    EXPECT_EQ(UtteranceSplit::words(u"раз\r\nдва"_s), (QList<Word>{{0, u"раз"_s}, {4, u"два"_s}}));
}

TEST(UtteranceSplitTest, OffsetsCountUserPerceivedCharacters)
{
    const QString text = u"мо"_s + decomposedShort + u" " + thumbWithTone + u" " + family + u" " + decomposedYo + u"ж";
    EXPECT_EQ(UtteranceSplit::words(text),
              (QList<Word>{{0, u"мо"_s + decomposedShort}, {4, thumbWithTone}, {6, family}, {8, decomposedYo + u"ж"}}));
    EXPECT_EQ(UtteranceSplit::wordCount(text), 4);
}

TEST(UtteranceSplitTest, WordCounts)
{
    EXPECT_EQ(UtteranceSplit::wordCount(u"раз два  три"_s), 3);
    EXPECT_EQ(UtteranceSplit::wordCount(QString()), 0);
    EXPECT_EQ(UtteranceSplit::wordCount(u"Ну, да."_s), 2);
    EXPECT_EQ(UtteranceSplit::wordCount(u"да — нет"_s), 3);
    EXPECT_EQ(UtteranceSplit::wordCount(u"ок-ок"_s), 1);
    EXPECT_EQ(UtteranceSplit::wordCount(u"\n\nстрока\n"_s), 1);
}

TEST(UtteranceSplitTest, SplitCutsBeforeACharacterAndTrims)
{
    using Pieces = std::pair<QString, QString>;
    EXPECT_EQ(UtteranceSplit::split(u"Да, давай начнём"_s, 4), (Pieces{u"Да,"_s, u"давай начнём"_s}));
    EXPECT_EQ(UtteranceSplit::split(u"Да, давай начнём"_s, 3), (Pieces{u"Да,"_s, u"давай начнём"_s}));
    EXPECT_EQ(UtteranceSplit::split(u"Да, давай начнём"_s, -3), (Pieces{QString(), u"Да, давай начнём"_s}));
    EXPECT_EQ(UtteranceSplit::split(u"Да, давай начнём"_s, 100), (Pieces{u"Да, давай начнём"_s, QString()}));
    EXPECT_EQ(UtteranceSplit::split(u"Да, давай начнём"_s, 16), (Pieces{u"Да, давай начнём"_s, QString()}));
    EXPECT_EQ(UtteranceSplit::split(QString(), 0), (Pieces{QString(), QString()}));
    // Index 1 of "й ок" is the space after the one character «й»; 2 emoji count as 2 characters.
    EXPECT_EQ(UtteranceSplit::split(decomposedShort + u" ок", 1), (Pieces{decomposedShort, u"ок"_s}));
    EXPECT_EQ(UtteranceSplit::split(thumbWithTone + family + u"!", 1), (Pieces{thumbWithTone, family + u"!"}));
    EXPECT_EQ(UtteranceSplit::split(thumbWithTone + family + u"!", 2), (Pieces{thumbWithTone + family, u"!"_s}));
}

TEST(UtteranceSplitTest, TimeAtWordIsProportional)
{
    EXPECT_DOUBLE_EQ(UtteranceSplit::timeAtWord(2, 4, 10, 14), 12);
    EXPECT_DOUBLE_EQ(UtteranceSplit::timeAtWord(0, 4, 10, 14), 10);
    EXPECT_DOUBLE_EQ(UtteranceSplit::timeAtWord(4, 4, 10, 14), 14);
    EXPECT_DOUBLE_EQ(UtteranceSplit::timeAtWord(9, 4, 10, 14), 14);
    EXPECT_DOUBLE_EQ(UtteranceSplit::timeAtWord(-1, 4, 10, 14), 10);
    EXPECT_DOUBLE_EQ(UtteranceSplit::timeAtWord(2, 0, 10, 14), 10);
    EXPECT_DOUBLE_EQ(UtteranceSplit::timeAtWord(2, 4, 14, 14), 14);
    EXPECT_DOUBLE_EQ(UtteranceSplit::timeAtWord(2, 4, 14, 10), 14);
}

} // namespace
