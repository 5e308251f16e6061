#include "calendar/CalendarPeople.h"
#include "roster/CallRosterHints.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;

namespace {

CallRoster roster(const QString &service, const QList<std::optional<QString>> &names)
{
    CallRoster result;
    result.service = service;
    int key = 0;
    for (const std::optional<QString> &name : names)
        result.participants.append({u"p"_s + QString::number(key++), name, std::nullopt});
    return result;
}

struct Pair {
    QString a;
    QString b;
    bool match;
};

} // namespace

TEST(CalendarPeople, NamesMatch)
{
    const Pair pairs[] = {
        {u"Иван Примеров"_s, u"Примеров Иван"_s, true},
        {u"И. Примеров"_s, u"Иван Примеров"_s, false},   // an initial is no full word
        {u"И. Примеров Иван"_s, u"Иван Игорь Примеров"_s, false},
        {u"Иван П. Примеров"_s, u"Иван Павел Примеров"_s, true},
        {u"Примеров Иван Петрович"_s, u"Иван Примеров"_s, true},
        {u"Пётр Ёлкин"_s, u"петр елкин"_s, true},
        {u"Примеров, Иван (Отдел продаж)"_s, u"Иван Примеров"_s, true},
        {u"Иван"_s, u"Иван"_s, false},
        {u"И. П."_s, u"Иван Примеров"_s, false},
        {u"Иван Петров"_s, u"Иван Примеров"_s, false},
        {u""_s, u"Иван Примеров"_s, false},
    };
    for (const Pair &pair : pairs)
        EXPECT_EQ(CalendarPeople::namesMatch(pair.a, pair.b), pair.match) << pair.a.toStdString();
    EXPECT_EQ(CalendarPeople::nameTokens(u"Анна-Мария  Ёлкина2"_s), (QStringList{u"анна"_s, u"мария"_s, u"елкина"_s}));
    EXPECT_TRUE(CalendarPeople::isPatronymic(u"Ильич"_s));
    EXPECT_FALSE(CalendarPeople::isPatronymic(u"вич"_s));
}

TEST(CallRosterHints, TransliterationAndFolding)
{
    const std::pair<QString, QString> transliterations[] = {
        {u"Dmitriy Primerov"_s, u"дмитрий примеров"_s}, {u"Yuriy"_s, u"юрий"_s},
        {u"Aleksey"_s, u"алексей"_s},                   {u"Xenia"_s, u"ксениа"_s},
        {u"Ivan Примеров"_s, u"иван примеров"_s},       {u"Jé"_s, u"jé"_s},
        {u"Щукин"_s, u"щукин"_s},                       {u"Shchukin"_s, u"щукин"_s},
    };
    for (const auto &[from, to] : transliterations)
        EXPECT_EQ(CallRosterHints::transliterated(from), to) << from.toStdString();
    EXPECT_EQ(CallRosterHints::folded(u"Филиппов Кирилл"_s), u"филипов кирил"_s);
    EXPECT_EQ(CallRosterHints::folded(u"Ааронов"_s), u"ааронов"_s);
    EXPECT_EQ(CallRosterHints::folded(u"Ёлкин--  Ннн"_s), u"елкин--  н"_s);
    EXPECT_EQ(CallRosterHints::nicknames().size(), 65);
    EXPECT_EQ(CallRosterHints::nicknames().value(u"сережа"_s), u"сергей"_s);
    EXPECT_TRUE(CallRosterHints::commonFirstNames().contains(u"сергей"_s));
    EXPECT_TRUE(CallRosterHints::commonFirstNames().contains(u"регина"_s));
}

TEST(CallRosterHints, NamesMatchCascade)
{
    const Pair pairs[] = {
        {u"Ivan Primerov"_s, u"Иван Примеров"_s, true},
        {u"Влад Примеров"_s, u"Владислав Примеров"_s, true},
        {u"Дима Примеров"_s, u"Митя Примеров"_s, true},
        {u"Серёжа Иванов"_s, u"Сергей Иванов"_s, true},
        {u"Влад Примеров"_s, u"Владимир Примеров"_s, false},
        {u"Алла Примерова"_s, u"Ала Примерова"_s, true},
        {u"Кирил Филипов"_s, u"Кирилл Филиппов"_s, true},
        {u"Ли Влад"_s, u"Ли Владислав"_s, false},
        {u"Примеров"_s, u"Примеров"_s, false},
    };
    for (const Pair &pair : pairs)
        EXPECT_EQ(CallRosterHints::namesMatch(pair.a, pair.b), pair.match) << pair.a.toStdString();
}

TEST(CallRosterHints, FullNamesAndSurnameWords)
{
    EXPECT_TRUE(CallRosterHints::isFullName(u"Примеров Иван Петрович"_s));
    EXPECT_FALSE(CallRosterHints::isFullName(u"Иван"_s));
    EXPECT_FALSE(CallRosterHints::isFullName(u"И. Примеров"_s));
    EXPECT_FALSE(CallRosterHints::isFullName(u"Иван Петрович"_s));
    EXPECT_EQ(CallRosterHints::surnameWords(u"Примеров Иван Петрович"_s), QSet<QString>{u"примеров"_s});
    EXPECT_EQ(CallRosterHints::surnameWords(u"Kirill Filippov"_s), QSet<QString>{u"филипов"_s});
    EXPECT_TRUE(CallRosterHints::surnameWords(u"Иван Сергей"_s).isEmpty());
}

TEST(CallRosterHints, AbsentFromRoster)
{
    const QString anna = u"Анна Петрова"_s;
    const CallRoster complete = roster(u"ktalk"_s, {u"Иван Иванов"_s, u"Олег Сидоров"_s});
    EXPECT_TRUE(CallRosterHints::absentFromRoster(anna, complete));
    struct Case {
        const char *name;
        QString person;
        CallRoster roster;
    };
    const Case present[] = {
        {"another service", anna, roster(u"zoom"_s, {u"Иван Иванов"_s, u"Олег Сидоров"_s})},
        {"a participant of one word", anna, roster(u"ktalk"_s, {u"Иван Иванов"_s, u"Олег"_s})},
        {"a participant without a name", anna, roster(u"ktalk"_s, {u"Иван Иванов"_s, std::nullopt})},
        {"no participant", anna, roster(u"ktalk"_s, {})},
        {"a person of one word", u"Анна"_s, complete},
        {"the person in Latin letters", anna, roster(u"ktalk"_s, {u"Anna Petrova"_s})},
        {"a shared surname", anna, roster(u"ktalk"_s, {u"Мария Петрова"_s})},
        {"a surname folding to the same form", u"Кирилл Филиппов"_s, roster(u"ktalk"_s, {u"Олег Филипов"_s})},
    };
    for (const Case &c : present) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CallRosterHints::absentFromRoster(c.person, c.roster));
    }
}

TEST(CallRosterHints, TalkConfirmation)
{
    const QStringList candidates{u"Анна Петрова"_s, u"Борис Смирнов"_s};
    const auto declined = RecognitionPolicy::Decision::rejected(MatchRejection::judgeDeclined(1, 0.22f, 1, 3, std::nullopt));
    const QList<CallRosterHints::NameSeconds> names{{u"Boris Smirnov"_s, 15}, {u"Анна Петрова"_s, 3}};
    EXPECT_EQ(CallRosterHints::talkConfirmation(declined, candidates, 18.75, names),
              (CallRosterHints::TalkConfirmation{1, 0.22f, 0.8, 15}));

    EXPECT_EQ(CallRosterHints::talkConfirmation(RecognitionPolicy::Decision::matched(1, 0.1f, true), candidates, 18.75,
                                                names),
              std::nullopt);
    const auto outside = RecognitionPolicy::Decision::rejected(MatchRejection::judgeDeclined(2, 0.2f, 1, 3, std::nullopt));
    EXPECT_EQ(CallRosterHints::talkConfirmation(outside, candidates, 18.75, names), std::nullopt);
    const auto tooFar = RecognitionPolicy::Decision::rejected(MatchRejection::tooFar(1, 0.2f, 0.1f));
    EXPECT_EQ(CallRosterHints::talkConfirmation(tooFar, candidates, 18.75, names), std::nullopt);
    EXPECT_EQ(CallRosterHints::talkConfirmation(declined, candidates, 15, {{u"Борис Смирнов"_s, 14.9}}), std::nullopt);
    EXPECT_EQ(CallRosterHints::talkConfirmation(declined, candidates, 18.76, names), std::nullopt);
    EXPECT_EQ(CallRosterHints::talkConfirmation(declined, candidates, 0, names), std::nullopt);
    EXPECT_EQ(CallRosterHints::talkConfirmation(declined, candidates, 18.75, {}), std::nullopt);
}

TEST(CalendarPeople, CleanName)
{
    const std::pair<QString, QString> cases[] = {
        {u"Примеров Иван Петрович (Отдел продаж)"_s, u"Примеров Иван"_s},
        {u"Примеров, Иван"_s, u"Примеров Иван"_s},
        {u"Примеров Рашид Мамед оглы"_s, u"Примеров Рашид"_s},
        {u"оглы Рашид"_s, u"Рашид"_s},
        {u"Иван (отпуск"_s, u"Иван (отпуск"_s},
        {u"Петрович"_s, u"Петрович"_s},
        {u"(удалён)"_s, u"(удалён)"_s},
        {u"  [бот] Анна   (HR]  Петрова\n"_s, u"Анна Петрова"_s},
        {u"Примеров Иван Ильич"_s, u"Примеров Иван"_s},
        {u"Примеров Иван Лукич"_s, u"Примеров Иван Лукич"_s},
        {u""_s, u""_s},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(CalendarPeople::cleanName(input), expected) << input.toStdString();
}

TEST(CallRosterHints, EachStepOfTheCascade)
{
    const Pair pairs[] = {
        {u"Иван Примеров"_s, u"Примеров Иван Петрович"_s, true},    // 1: word by word
        {u"Ivan Primerov"_s, u"Иван Примеров"_s, true},             // 2: transliterated
        {u"Влад Примеров"_s, u"Владислав Примеров"_s, true},        // 3: short first name
        {u"Vlad Primerov"_s, u"Владислав Примеров"_s, true},        // 4: transliterated short name
        {u"Алла Примерова"_s, u"Ала Примерова"_s, true},            // 5: folded
        {u"Влад Филиппов"_s, u"Владислав Филипов"_s, true},         // 6: folded surname and short name
        {u"Серёжа Иванов"_s, u"Сергей Иванов"_s, true},
        {u"Сережа Иванов"_s, u"Zedizo Иванов"_s, false},
        {u"Примеров Иван И"_s, u"Примеров Иван Игорь"_s, true},
        {u"Примеров Иван Игорь"_s, u"Примеров Иван И"_s, false},   // the first name's words must all be found
    };
    for (const Pair &pair : pairs)
        EXPECT_EQ(CallRosterHints::namesMatch(pair.a, pair.b), pair.match) << pair.a.toStdString();
}

TEST(CallRosterHints, NicknamePairsAndOverlap)
{
    EXPECT_TRUE(CallRosterHints::isNicknamePair(u"дима"_s, u"митя"_s));
    EXPECT_TRUE(CallRosterHints::isNicknamePair(u"дима"_s, u"дмитрий"_s));
    EXPECT_TRUE(CallRosterHints::isNicknamePair(u"сергей"_s, u"сережа"_s));
    EXPECT_FALSE(CallRosterHints::isNicknamePair(u"Дима"_s, u"дмитрий"_s));   // no lower-casing
    EXPECT_FALSE(CallRosterHints::isNicknamePair(u"сережа"_s, u"zedizo"_s));
    EXPECT_FALSE(CallRosterHints::isNicknamePair(u"влад"_s, u"владимир"_s));

    EXPECT_TRUE(CallRosterHints::namesOverlap(u"Примеров Иван"_s, u"Примеров Алексей"_s));
    // «Сергей» is a first name, never a surname.
    EXPECT_FALSE(CallRosterHints::namesOverlap(u"Иван Сергей"_s, u"Сергей Олег"_s));
    EXPECT_TRUE(CallRosterHints::namesOverlap(u"Ivan Primerov"_s, u"Иван Примеров"_s));
}

TEST(CallRosterHints, MatchingIndex)
{
    const QStringList people{u"Иван Примеров"_s, u"Дмитрий Соколов"_s, u"Сергей Соколов"_s, u"Иван Примеров"_s};
    struct Case {
        QString name;
        std::optional<qsizetype> index;
    };
    const Case cases[] = {
        {u"Ivan Primerov"_s, 0},                 // strict, through transliteration; the first of two
        {u"Примеров Иван Петрович"_s, 0},
        {u"Дима Соколов"_s, 1},                  // lenient, unique
        {u"Dima Sokolov"_s, 1},
        {u"Серёжа Соколов"_s, 2},
        {u"Соколов"_s, std::nullopt},
        {u"Олег Соколов"_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CallRosterHints::matchingIndex(c.name, people), c.index) << c.name.toStdString();
    // Two entries that match only by short forms: none.
    EXPECT_EQ(CallRosterHints::matchingIndex(u"Дима Соколов"_s, {u"Дмитрий Соколов"_s, u"Митя Соколов"_s}), std::nullopt);
    EXPECT_EQ(CallRosterHints::matchingIndex(u"Иван Примеров"_s, {}), std::nullopt);
}

TEST(CallRosterHints, AbsenceRules)
{
    const CallRoster complete = roster(u"ktalk"_s, {u"Иван Иванов"_s, u"Олег Сидоров"_s});
    const QString anna = u"Анна Петрова"_s;
    EXPECT_TRUE(CallRosterHints::absentWhenCovered(anna, complete, 0.5));
    EXPECT_FALSE(CallRosterHints::absentWhenCovered(anna, complete, 0.49));
    EXPECT_TRUE(CallRosterHints::absenceVeto(anna, true, complete, 0.25f, 0.9));
    EXPECT_FALSE(CallRosterHints::absenceVeto(anna, true, complete, 0.24f, 0.9));
    EXPECT_TRUE(CallRosterHints::absenceVeto(anna, false, complete, 0.1f, 0.9));
    EXPECT_FALSE(CallRosterHints::absenceVeto(anna, false, complete, 0.4f, std::nan("")));
}
