#include "people/PersonNameQuery.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;

TEST(PersonNameQuery, Words)
{
    EXPECT_EQ(PersonNameQuery::words(u" Пётр,Иван\n\tПРИМЕРОВ  примеров "_s),
              (QStringList{u"петр"_s, u"иван"_s, u"примеров"_s, u"примеров"_s}));
    EXPECT_TRUE(PersonNameQuery::words(u" , ,  "_s).isEmpty());
}

TEST(PersonNameQuery, Comparisons)
{
    struct Case {
        QString text;
        QString query;
        bool matches;
        bool wholeWords;
    };
    const Case cases[] = {
        {u"Примеров Иван Петрович"_s, u"иван примеров"_s, true, true},
        {u"Пётр Ёлкин"_s, u"петр елкин"_s, true, true},
        {u"Петр Елкин"_s, u"ПЁТР ЁЛКИН"_s, true, true},
        {u"Примеров Иван"_s, u"Прим"_s, true, false},   // a beginning of the surname
        {u"Примеров Иван"_s, u"Олег"_s, false, false},
        {u"Примеров Иван"_s, u" , "_s, true, true},     // no words
        {u""_s, u"иван"_s, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + c.query.toStdString());
        EXPECT_EQ(PersonNameQuery::matches(c.text, c.query), c.matches);
        EXPECT_EQ(PersonNameQuery::containsAllWords(c.text, PersonNameQuery::words(c.query)), c.matches);
        EXPECT_EQ(PersonNameQuery::containsWholeWords(c.text, PersonNameQuery::words(c.query)), c.wholeWords);
        PersonNameQuery::Matcher matcher(PersonNameQuery::words(c.query));
        EXPECT_EQ(matcher.matches(c.text), c.matches);
    }
}

TEST(PersonNameQuery, SameName)
{
    EXPECT_TRUE(PersonNameQuery::sameName(u"Иван Примеров"_s, u"иван,  ПРИМЕРОВ"_s));
    EXPECT_TRUE(PersonNameQuery::sameName(u"Пётр Ёлкин"_s, u"петр елкин"_s));
    EXPECT_FALSE(PersonNameQuery::sameName(u"Иван Примеров"_s, u"Примеров Иван"_s));
    EXPECT_FALSE(PersonNameQuery::sameName(u" , "_s, u""_s));
    EXPECT_FALSE(PersonNameQuery::sameName(u"Иван"_s, u"Иван Примеров"_s));
}

TEST(PersonNameQuery, MatcherMemoisesEachNameAsPassed)
{
    PersonNameQuery::Matcher matcher(PersonNameQuery::words(u"иван"_s));
    EXPECT_TRUE(matcher.matches(u"Иван Примеров"_s));
    EXPECT_TRUE(matcher.matches(u"Иван Примеров"_s));
    EXPECT_EQ(matcher.memoSize(), 1);
    EXPECT_TRUE(matcher.matches(u"ИВАН ПРИМЕРОВ"_s));
    EXPECT_FALSE(matcher.matches(u"Олег"_s));
    EXPECT_EQ(matcher.memoSize(), 3);
}
