// The pane's and the sheet's texts: the word after a count, the publish dialog, the match caption.

#include "shareddirectory/SharedDirectoryTexts.h"

#include "foundation/IcuDateText.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;

TEST(SharedDirectoryTexts, PeopleWord)
{
    for (qint64 n : {0, 1, 5, 11, 12, 14, 21, 111})
        EXPECT_EQ(SharedDirectoryTexts::peopleWord(n), u"человек"_s) << n;
    for (qint64 n : {2, 3, 4, 22, 23, 104})
        EXPECT_EQ(SharedDirectoryTexts::peopleWord(n), u"человека"_s) << n;
    EXPECT_EQ(SharedDirectoryTexts::syncedStatus(3, true), u"В каталоге 3 человека, ваши данные отправлены"_s);
    EXPECT_EQ(SharedDirectoryTexts::syncedStatus(12, false), u"В каталоге 12 человек"_s);
}

TEST(SharedDirectoryTexts, PublishDialog)
{
    EXPECT_EQ(SharedDirectoryTexts::publishTitle(0), u"Публиковать пока некого"_s);
    EXPECT_EQ(SharedDirectoryTexts::publishTitle(21), u"Опубликовать 21 человек?"_s);
    EXPECT_EQ(SharedDirectoryTexts::publishTitle(23), u"Опубликовать 23 человека?"_s);
    EXPECT_EQ(SharedDirectoryTexts::publishMessage({}),
              u"Ни у кого из названных людей нет голосовых отпечатков — отправлять нечего."_s);
    QStringList names;
    for (int i = 1; i <= 13; ++i)
        names.append(u"Имя"_s + QString::number(i));
    const QString message = SharedDirectoryTexts::publishMessage(names);
    EXPECT_TRUE(message.startsWith(u"В каталог уедут голоса, имена и должности: Имя1, Имя2"_s));
    EXPECT_TRUE(message.contains(u"Имя12 и ещё 1.\n\nЭто биометрия"_s));
    EXPECT_FALSE(message.contains(u"Имя13"_s));
}

TEST(SharedDirectoryTexts, MatchDescription)
{
    SharedSuggestions::Suggestion suggestion;
    suggestion.confidence = RecognitionConfidence::high;
    suggestion.contributorCount = 1;
    EXPECT_EQ(SharedDirectoryTexts::matchDescription(suggestion), u"уверенное совпадение"_s);
    suggestion.contributorCount = 2;
    EXPECT_EQ(SharedDirectoryTexts::matchDescription(suggestion),
              u"уверенное совпадение, голос подтверждают 2 участника команды"_s);
    suggestion.contributorCount = 5;
    suggestion.confidence = RecognitionConfidence::low;
    EXPECT_EQ(SharedDirectoryTexts::matchDescription(suggestion),
              u"слабое совпадение, голос подтверждают 5 участника команды"_s);
}

TEST(SharedDirectoryTexts, LastExchange)
{
    const QTimeZone moscow("Europe/Moscow");
    EXPECT_EQ(SharedDirectoryTexts::lastExchange(std::nullopt, moscow, "ru_RU"), u"Ещё не синхронизировались"_s);
    EXPECT_EQ(SharedDirectoryTexts::lastExchange(QDateTime(), moscow, "ru_RU"), u"Ещё не синхронизировались"_s);
    // 2026-12-17 07:05 UTC is 10:05 in Moscow: short date and short time in the locale's own form.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1797491100, Qt::UTC);
    const QString text = SharedDirectoryTexts::lastExchange(at, moscow, "ru_RU");
    EXPECT_EQ(text, u"Последний обмен: "_s
                        + icuStyleText(IcuDateStyle::shortStyle, IcuDateStyle::shortStyle, Date::fromDateTime(at), moscow));
    EXPECT_TRUE(text.contains(u"17.12.2026"_s) || text.contains(u"17.12.26"_s)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"10:05"_s)) << text.toStdString();
}
