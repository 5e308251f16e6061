// The built-in prompts, the single-request passes (titles, summaries, scenarios, profiles, day
// digest) and the assistant's selection, answers and follow-ups, against a loopback server.

#include "ChatCompletionServer.h"
#include "TestSupport.h"

#include "llm/LLMCorrectionService.h"

#include <QCryptographicHash>
#include <QUuid>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using LLMError = LLMCorrectionService::LLMError;

namespace {

QByteArray sha256(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Each built-in prompt, byte for byte: its length and the SHA-256 of its UTF-8 text.
TEST(DefaultPromptTexts, AreByteExact)
{
    struct Case {
        const char *name;
        const QString &text;
        qsizetype length;
        const char *hash;
    };
    const QString fillers = DefaultPrompts::correction(true);
    const QString plain = DefaultPrompts::correction(false);
    const Case cases[] = {
        {"summary", DefaultPrompts::summary(), 1025, "2abf03413f16f10572a0113ebb7431fc56969245e36fd807ab20f14973a6405f"},
        {"legacy summary", DefaultPrompts::legacySummaryPrompts().value(0), 771,
         "7d108452b20164ed900e918369cf7d5935ed6c72527619e4745ab83543baf9b4"},
        {"title", DefaultPrompts::title(), 740, "561ace0143a3d78e25b235654bba7a0b834034dc305d8b9b4ff890618c1c69f4"},
        {"meeting selection", DefaultPrompts::meetingSelection(), 1087,
         "9d96a64842b8f6fe8e16b6759eb5bf3a2250af8b2b0c7b11bb74cfb611fbbc6a"},
        {"answer", DefaultPrompts::answer(), 1747, "668c5ff751bcf803b7351c0d40d24117570060cbda0d2204c516add83cb64356"},
        {"follow-ups", DefaultPrompts::followUps(), 608, "a582fbd3661bd0d5d15679f33b896ae13f041a857a74dcdbd9407b945e60c9df"},
        {"portrait", DefaultPrompts::personPortrait(), 927, "8ab91e44d2c1d0b741f3dfbbd8a3ec5558266b77db61422117a5096e6c552066"},
        {"project summary", DefaultPrompts::projectSummary(), 998,
         "99df55f72268874bcc200fedb456ee27411bfe8aa053549304ab582284de5c4f"},
        {"day digest", DefaultPrompts::dayDigest(), 962, "3a8e1db11ec95308a573f371bab47852167ef845d8152c1dbdccbb47d0770355"},
        {"agent system", DefaultPrompts::agentSystem(), 9196, "3f0eb5d30f07e04b83b36afa68b73261e195e47829e8ebe385cf8ef57d2fc869"},
        {"self-check", DefaultPrompts::agentSelfCheck(), 537, "f41c0e0331da9785792ae4f69af2d5721cc7369ef41885dc7faa85b5b175d697"},
        {"tool instructions", DefaultPrompts::cliToolInstructions(), 623,
         "5f36c4aeb05cecf15355505013879b3ed4387d5ca36e13d73e9f0a563caf9581"},
        {"tools unavailable", DefaultPrompts::toolsUnavailable(), 144,
         "89e5c0dd828f413a667deb0fcf89cae99e02e0ad005fcd33d297c2b12a70aef6"},
        // base (790) + blank line + closing (335), and with the filler paragraph (161) between.
        {"correction", plain, 790 + 2 + 335, nullptr},
        {"correction with fillers", fillers, 790 + 2 + 161 + 2 + 335, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.text.size(), c.length) << c.name;
        if (c.hash) {
            EXPECT_EQ(sha256(c.text), QByteArray(c.hash)) << c.name;
        }
    }
    EXPECT_EQ(sha256(plain.left(790)), QByteArray("70a039d6403a306ed72e10461940d43cca18ef1d9978defe830e4bade4b0571f"));
    EXPECT_EQ(sha256(plain.right(335)), QByteArray("4c3b1100ed969a5a26b6bf4db8ba873608956a0dcbffa3d04e04c28bc17a5743"));
    EXPECT_EQ(sha256(fillers.mid(792, 161)), QByteArray("dec44d2a453f9e471cd5726e61613f8759c77b3ccc17716cbb0570fc033e12a3"));
    EXPECT_TRUE(DefaultPrompts::cliToolInstructions().endsWith(u":\n"_s));
}

TEST(TitleCleaning, Table)
{
    struct Case {
        QString reply;
        QString title;
    };
    const QString longWord = QString(120, u'я');
    QString spaced;
    while (spaced.size() < 120)
        spaced += u"слово "_s;
    spaced = spaced.left(120);
    const QList<Case> cases{
        {u"Название: «Запуск релиза»"_s, u"Запуск релиза"_s},
        {u"Название: «Запуск релиза»."_s, u"«Запуск релиза»"_s},
        {u"\n\nТема — Бюджет на квартал!\nвторая строка"_s, u"Бюджет на квартал"_s},
        {u"\"'Вложенные кавычки'\""_s, u"Вложенные кавычки"_s},
        {u"\u201CКудрявые\u201D"_s, u"Кудрявые"_s},
        {u"Что дальше?"_s, u"Что дальше?"_s},
        {u"  \tЗАГОЛОВОК. План…;,"_s, u"План"_s},
        {u"\r\n\u2028  Итоги  \u2029ещё"_s, u"Итоги"_s},
        {longWord, longWord.left(90)},
        {spaced, spaced.left(90).left(spaced.left(90).lastIndexOf(u' ')).trimmed()},
        {u"\n\n\n"_s, QString()},
        {u"\""_s, u"\""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LLMCorrectionService::cleanTitle(c.reply), c.title) << c.reply.toStdString();
}

class PromptPassTest : public ::testing::Test {
protected:
    ChatCompletionServer server;
    LLMCorrectionService client;

    LLMCorrectionService::Config config() const { return {server.url(), std::nullopt, u"m"_s}; }
    const ChatCompletionServer::Request &last() const { return server.requests().last(); }
    QString system() const { return last().messageContent(0); }
    QString user() const { return last().messageContent(last().messages().size() - 1); }
    void reply(const QString &text) { server.queue(200, ChatCompletionServer::completion(text)); }
};

TEST_F(PromptPassTest, MeetingPersonProjectAndDayPrompts)
{
    reply(u"\n Итог встречи \n"_s);
    auto blankSummary = config();
    blankSummary.summaryPrompt = u"  \n "_s;
    EXPECT_EQ(runSync(client.summarize(u"Я: привет"_s, u""_s, blankSummary)), u"Итог встречи"_s);
    EXPECT_EQ(system(), DefaultPrompts::summary());
    EXPECT_EQ(user(), u"Транскрипт встречи:\nЯ: привет"_s);
    EXPECT_FALSE(last().json().contains(u"response_format"_s));

    reply(u"Название: «Бюджет»"_s);
    auto ownTitle = config();
    ownTitle.titlePrompt = u"  Мой промпт  "_s;
    EXPECT_EQ(runSync(client.suggestTitle(u"т"_s, u"Встреча в 10:00"_s, ownTitle)), u"Бюджет"_s);
    EXPECT_EQ(system(), u"Мой промпт"_s);
    EXPECT_EQ(user(), u"Контекст встречи:\nВстреча в 10:00\n\nТранскрипт встречи:\nт"_s);

    reply(u"ок"_s);
    runSync(client.runPersonScenario(QString(), u"Анна"_s, u"материалы"_s, config()));
    EXPECT_EQ(system(), DefaultPrompts::summary());
    EXPECT_EQ(user(), u"Человек: Анна\n\nМатериалы для анализа:\nматериалы"_s);

    reply(u"ок"_s);
    runSync(client.runProjectScenario(u" сценарий "_s, u"Альфа"_s, u"встречи"_s, std::nullopt, config()));
    EXPECT_EQ(system(), u"сценарий"_s);
    EXPECT_EQ(user(), u"Проект: Альфа\n\nВстречи проекта (свежие сверху):\nвстречи"_s);

    reply(u"ок"_s);
    runSync(client.projectSummary(u"Альфа"_s, u"встречи"_s, u"описание"_s, config()));
    EXPECT_EQ(system(), DefaultPrompts::projectSummary());
    EXPECT_EQ(user(), u"Проект: Альфа\nОписание проекта от пользователя: описание\n\nВстречи проекта (свежие сверху):\nвстречи"_s);

    reply(u"ок"_s);
    runSync(client.personPortrait(u"Анна"_s, u"реплики"_s, u"лид"_s, config()));
    EXPECT_EQ(system(), DefaultPrompts::personPortrait());
    EXPECT_EQ(user(), u"Человек: Анна\nЧто уже известно о человеке: лид\n\nРеплики этого человека на встречах:\nреплики"_s);

    reply(u" дайджест "_s);
    EXPECT_EQ(runSync(client.dayDigest(u"встречи"_s, u"   "_s, u" коротко "_s, config())), u"дайджест"_s);
    EXPECT_EQ(system(), DefaultPrompts::dayDigest() + u"\n\nкоротко"_s);
    EXPECT_EQ(user(), u"Встречи дня (по времени):\nвстречи"_s);
}

TEST_F(PromptPassTest, MeetingSelection)
{
    const QUuid id = QUuid::createUuid();
    const QString text = id.toString(QUuid::WithoutBraces).toUpper();
    reply(u"Подумал. {\"ids\":[\""_s + text + u"\",\"не uuid\",\""_s + text.toLower() + u"\"]} готово"_s);
    const auto chosen = runSync(client.selectMeetings(u"Что решили?"_s, u"[]"_s, u"сегодня"_s, std::nullopt, std::nullopt, config()));
    EXPECT_EQ(chosen, (QList<QUuid>{id, id}));
    EXPECT_EQ(system(), DefaultPrompts::meetingSelection() + u"\n\nСейчас: сегодня."_s);
    EXPECT_EQ(user(), u"Вопрос пользователя:\nЧто решили?\n\nВстречи (JSON-массив):\n[]"_s);
    EXPECT_TRUE(last().json().contains(u"response_format"_s));

    reply(u"{\"ids\":[]}"_s);
    EXPECT_TRUE(runSync(client.selectMeetings(u"в"_s, u"[]"_s, u"н"_s, u" мало "_s, u"Я — Иван"_s, config())).isEmpty());
    EXPECT_EQ(system(), DefaultPrompts::meetingSelection() + u"\n\nКонтекст ограничен: мало\n\nЯ — Иван\n\nСейчас: н."_s);

    reply(u"нет"_s);
    EXPECT_THROW(runSync(client.selectMeetings(u"в"_s, u"[]"_s, u"н"_s, std::nullopt, std::nullopt, config())), LLMError);
}

TEST_F(PromptPassTest, FollowUps)
{
    reply(u"{\"questions\":[\" А дальше? \",\"\",\"а ДАЛЬШЕ?\",\"Кто?\",\"Когда?\",\"Где?\"]}"_s);
    EXPECT_EQ(runSync(client.followUps(u"в"_s, u"о"_s, std::nullopt, config())),
              (QStringList{u"А дальше?"_s, u"Кто?"_s, u"Когда?"_s}));
    EXPECT_EQ(user(), u"Вопрос пользователя:\nв\n\nОтвет ассистента:\nо"_s);
    reply(u"не JSON"_s);
    EXPECT_TRUE(runSync(client.followUps(u"в"_s, u"о"_s, std::nullopt, config())).isEmpty());
    // A failed request is not an empty list.
    server.queue(500, {});
    server.queue(500, {});
    EXPECT_THROW(runSync(client.followUps(u"в"_s, u"о"_s, std::nullopt, config())), LLMError);
}

TEST_F(PromptPassTest, AnswersWithHistoryNotesAndStreaming)
{
    LLMCorrectionService::AnswerNotes notes;
    notes.owner = u"Я — Иван"_s;
    notes.help = u"   "_s;
    notes.style = u"кратко"_s;
    const QList<LLMCorrectionService::HistoryTurn> history{
        {u"user"_s, u"в1"_s}, {u"assistant"_s, u"о1"_s}, {u"user"_s, u"в2"_s}, {u"assistant"_s, u"о2"_s}};
    reply(u" Ответ \n"_s);
    EXPECT_EQ(runSync(client.answer(u"Что?"_s, QString(), history, u"сейчас"_s, notes, config())), u"Ответ"_s);
    ASSERT_EQ(last().messages().size(), 6);
    EXPECT_EQ(system(), DefaultPrompts::answer() + u"\n\nЯ — Иван\n\nкратко\n\nСейчас: сейчас."_s);
    EXPECT_EQ(last().messageContent(2), u"о1"_s);
    EXPECT_EQ(user(), u"Вопрос: Что?\n\n(Подходящих встреч в архиве не нашлось.)"_s);

    notes.help = u"справка"_s;
    server.queue(200, ChatCompletionServer::delta(u"Ответ"_s) + ChatCompletionServer::delta(u"\n"_s) + "data: [DONE]\n\n");
    QStringList partials;
    LLMCorrectionService::PartialText onPartial = [&](QString text) -> QCoro::Task<> {
        partials.append(text);
        co_return;
    };
    EXPECT_EQ(runSync(client.streamAnswer(u"Что?"_s, u"контекст"_s, {}, u"сейчас"_s, notes, config(), onPartial)), u"Ответ"_s);
    EXPECT_EQ(partials.last(), u"Ответ\n"_s);
    EXPECT_TRUE(system().contains(u"\n\nСправка о приложении (достоверные сведения"_s));
    EXPECT_EQ(user(), u"Контекст — транскрипты релевантных встреч:\nконтекст\n\nВопрос: Что?"_s);
}

} // namespace
