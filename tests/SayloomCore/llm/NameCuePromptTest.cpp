// The names-from-conversation prompt: the transcript block and its cap, the user text, the reader
// of the model's answer and the two name comparisons.

#include "llm/NameCuePrompt.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QJsonValue>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;
using Assignment = NameCuePrompt::Assignment;

namespace {

TEST(NameCuePrompt, SystemPromptIsTheFixedText)
{
    EXPECT_EQ(NameCuePrompt::system().toUtf8().size(), 1126);
    EXPECT_TRUE(NameCuePrompt::system().startsWith(u"Ты определяешь настоящие имена участников"_s));
    EXPECT_TRUE(NameCuePrompt::system().endsWith(u"Отвечай ТОЛЬКО валидным JSON без пояснений."_s));
}

TEST(NameCuePrompt, TranscriptLinesAndCap)
{
    const auto block = NameCuePrompt::transcript({{75.4, u"Я"_s, u"Привет, Анна"_s},
                                                  {3725, u"Собеседник 1"_s, u"Здравствуйте"_s},
                                                  {-3, u"[без кластера]"_s, u"шум"_s}});
    EXPECT_EQ(block.text, u"[01:15] Я: Привет, Анна\n[1:02:05] Собеседник 1: Здравствуйте\n[00:00] [без кластера]: шум"_s);
    EXPECT_FALSE(block.truncated);

    const auto empty = NameCuePrompt::transcript({});
    EXPECT_EQ(empty.text, QString());
    EXPECT_FALSE(empty.truncated);

    // "[00:00] Я: " is 11 characters; the text fills the rest up to the cap, counted as the user
    // sees characters (a letter with a combining accent counts once).
    const QString prefix = u"[00:00] Я: "_s;
    const qsizetype room = NameCuePrompt::transcriptLimit - prefix.size();
    const auto exact = NameCuePrompt::transcript({{0, u"Я"_s, u"е\u0301"_s.repeated(room)}});
    EXPECT_FALSE(exact.truncated);
    EXPECT_EQ(exact.text.size(), prefix.size() + 2 * room);

    const auto over = NameCuePrompt::transcript({{0, u"Я"_s, QString(room + 1, u'ж')}});
    EXPECT_TRUE(over.truncated);
    EXPECT_EQ(over.text, prefix + QString(room, u'ж') + u"\n[… транскрипт обрезан …]"_s);
}

TEST(NameCuePrompt, UserTextWithAndWithoutCandidates)
{
    const QString head = u"Транскрипт созвона. «Я» — владелец записи, его имя определять не нужно. Реплики с подписью "
                         u"«[без кластера]» не удалось отнести ни к кому — не используй их как улику о говорящем.\n"
                         u"Нужно определить настоящие имена для: Собеседник 1, Собеседник 2."_s;
    const QString format = u"Формат ответа:\n{\"assignments\":[{\"label\":\"Собеседник 1\",\"name\":\"Фамилия Имя или null\","
                           u"\"confidence\":0.0,\"evidence\":\"короткая цитата-улика\"}]}\n\nТРАНСКРИПТ:\n"_s;
    EXPECT_EQ(NameCuePrompt::userText(QString(), {u"Собеседник 1"_s, u"Собеседник 2"_s}, {}), head + u"\n"_s + format);
    EXPECT_EQ(NameCuePrompt::userText(u"[00:01] Я: да"_s, {u"Собеседник 1"_s, u"Собеседник 2"_s},
                                      {u"Анна Смирнова"_s, u"Пётр"_s}),
              head
                  + u"\nСписок кандидатов (приглашённые по календарю и знакомые люди; часть из них могла НЕ прийти, а "
                    u"присутствующие могут отсутствовать в списке): Анна Смирнова; Пётр. Если называешь кандидата — пиши "
                    u"его имя ровно как в списке; если уверен в человеке не из списка — напиши имя, как его произносят.\n\n"_s
                  + format + u"[00:01] Я: да"_s);
}

TEST(NameCuePrompt, ReadingTheAnswer)
{
    struct Case {
        const char *name;
        QString reply;
        std::optional<QList<Assignment>> expected;
    };
    const QList<Case> cases{
        {"prose and a code fence around",
         u"Вот ответ:\n```json\n{\"assignments\":[{\"label\":\" Собеседник 1 \",\"name\":\"Анна\",\"confidence\":0.8,"
         u"\"evidence\":\" Анна, скажите \"}]}\n```\nГотово."_s,
         QList<Assignment>{{u"Собеседник 1"_s, u"Анна"_s, 0.8, u"Анна, скажите"_s}}},
        {"empty array", u"{\"assignments\":[]}"_s, QList<Assignment>{}},
        {"no key", u"{\"names\":[]}"_s, std::nullopt},
        {"top-level array", u"[1, 2]"_s, std::nullopt},
        {"no braces", u"не знаю"_s, std::nullopt},
        {"last brace before first", u"} {"_s, std::nullopt},
        {"relaxed JSON refused", u"{assignments:[]}"_s, std::nullopt},
        {"elements filtered",
         u"{\"assignments\":[1,{\"label\":\"   \"},{\"name\":\"Без метки\"},{\"label\":\"С2\",\"name\":null,\"evidence\":\"\"},"
         u"{\"label\":\"С3\",\"name\":\"None\"},{\"label\":\"С4\",\"name\":\" NULL \"},{\"label\":\"С5\",\"name\":7}]}"_s,
         QList<Assignment>{{u"С2"_s, std::nullopt, 0, std::nullopt},
                           {u"С3"_s, std::nullopt, 0, std::nullopt},
                           {u"С4"_s, std::nullopt, 0, std::nullopt},
                           {u"С5"_s, std::nullopt, 0, std::nullopt}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NameCuePrompt::parse(c.reply), c.expected) << c.name;
}

TEST(NameCuePrompt, ConfidenceTable)
{
    struct Case {
        QJsonValue value;
        double expected;
    };
    const QList<Case> cases{
        {QJsonValue(u"0,8"_s), 0.8},   {QJsonValue(u" 0.8"_s), 0},   {QJsonValue(u"0.8 "_s), 0},
        {QJsonValue(u"abc"_s), 0},     {QJsonValue(1.7), 1},         {QJsonValue(-0.2), 0},
        {QJsonValue(0.35), 0.35},      {QJsonValue(), 0},            {QJsonValue(true), 0},
        {QJsonValue(u"1,5"_s), 1},     {QJsonValue(u""_s), 0},
    };
    for (const Case &c : cases) {
        QJsonObject element{{u"label"_s, u"С1"_s}};
        if (!c.value.isNull())
            element.insert(u"confidence"_s, c.value);
        const std::optional<Assignment> read = NameCuePrompt::assignment(element);
        ASSERT_TRUE(read.has_value());
        EXPECT_DOUBLE_EQ(read->confidence, c.expected) << c.value.toVariant().toString().toStdString();
    }
    EXPECT_FALSE(NameCuePrompt::assignment(QJsonValue(u"С1"_s)).has_value());
}

TEST(NameCuePrompt, SameNameAndSharedWords)
{
    struct Case {
        QString a;
        QString b;
        bool same;
    };
    const QList<Case> sameCases{
        {u"Иванов Пётр Сергеевич"_s, u"Петр Иванов"_s, true},
        {u"Иван Петров"_s, u"Петров Иван"_s, true},
        {u"Петров"_s, u"Иван Петров"_s, true},
        {u"Иван Петров"_s, u"Петров"_s, true},
        {u"Петя"_s, u"Пётр Кузнецов"_s, true},
        {u"Анна Смирнова"_s, u"Мария Смирнова"_s, false},
        {u"Сидоров"_s, u"Иван Петров"_s, false},
        {u""_s, u"Иван Петров"_s, false},
        {u"Ольга"_s, u"Анна Смирнова"_s, false},
    };
    for (const Case &c : sameCases)
        EXPECT_EQ(NameCuePrompt::sameName(c.a, c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();

    EXPECT_TRUE(NameCuePrompt::sharesName(u"Ян Смирнов"_s, {u"Ян Петров"_s}));
    EXPECT_FALSE(NameCuePrompt::sharesName(u"А. Смирнов"_s, {u"Смирнова Анна"_s}));
    EXPECT_TRUE(NameCuePrompt::sharesName(u"Анна Кузнецова"_s, {u"Пётр Иванов"_s, u"Анна Смирнова"_s}));
    EXPECT_FALSE(NameCuePrompt::sharesName(u"Анна Ивановна"_s, {u"Мария Ивановна"_s}));
    EXPECT_FALSE(NameCuePrompt::sharesName(u"А."_s, {u"А. Б."_s}));
    EXPECT_FALSE(NameCuePrompt::sharesName(u"Анна"_s, {}));
}

} // namespace
