// The assistant view model over a real store file and the real language-model client, which talks
// to a loopback server that plays the model: questions, refusals, the pool of meetings, the
// agentic loop over the real archive tools and index, the two-stage answer and its fallbacks,
// stored answers with sources and provenance, follow-ups, retry and the day digest.

#include "AssistantModelPeer.h"
#include "../llm/FakeChatTool.h"
#include "AssistantTestSupport.h"

#include "assistant/AssistantViewModel.h"
#include "assistant/ChatTurn.h"
#include "assistant/Conversation.h"
#include "assistant/DayDigest.h"
#include "assistant/MeetingAssistant.h"
#include "editing/RussianTexts.h"
#include "health/RecognitionHealthCache.h"
#include "search/SearchIndexWarmUp.h"
#include "search/TranscriptSearchIndex.h"
#include "settings/AppSettings.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using Kind = AssistantModelPeer::Kind;
using Stage = AssistantViewModel::Stage;

namespace {

// One archive, one model peer and one view model with the real index, warm-up and health cache.
struct Harness {
    ArchiveFixture archive;
    AppSettings::StoreOverride settings;
    AssistantModelPeer peer;
    TranscriptSearchIndex index;
    SearchIndexWarmUp warmUp{index, archive.sharedContainer()};
    RecognitionHealthCache healthCache{&archive.container()};
    std::shared_ptr<AssistantViewModel> model = AssistantViewModel::create(index, warmUp, healthCache);

    Harness() { peer.configure(settings.store()); }

    ModelContext &context() { return archive.context(); }

    Conversation chat(const Conversation::Scope &scope = Conversation::Scope::all(), const QString &scopeTitle = QString())
    {
        Conversation conversation(scope, scopeTitle);
        context().insert(conversation);
        context().save();
        return conversation;
    }

    // A meeting with one line of `speaker`, started `minutesAgo` minutes before now.
    Meeting meeting(const QString &title, double minutesAgo, const std::optional<Speaker> &speaker = std::nullopt,
                    const QString &state = u"done"_s)
    {
        Meeting built = MeetingBuilder(archive, title, Date::now().secondsSince1970() - minutesAgo * 60, 600)
                            .line(0, 5, QString(u"Обсудили "_s + title), speaker)
                            .build();
        built.setProcessingState(state);
        context().save();
        return built;
    }

    // Asks and waits for the answer task and then for its follow-up task.
    void askAndWait(const QString &question, const Conversation &conversation)
    {
        AssistantTaskHandle task = model->ask(question, conversation, context());
        ASSERT_TRUE(task);
        EXPECT_TRUE(model->isLoading());
        runSync(task->finished());
        settle();
    }
    void settle()
    {
        EXPECT_FALSE(model->isLoading());
        if (model->followUpTask())
            runSync(model->followUpTask()->finished());
    }
};

QList<ChatTurn> answersOf(const Conversation &conversation)
{
    QList<ChatTurn> answers;
    for (const ChatTurn &turn : conversation.orderedTurns()) {
        if (!turn.isUser())
            answers.append(turn);
    }
    return answers;
}

QList<QUuid> sourceIDs(const ChatTurn &turn)
{
    QList<QUuid> ids;
    for (const SourceRef &source : turn.sources())
        ids.append(source.meetingID);
    return ids;
}

QJsonObject idArgument(const Meeting &meeting)
{
    return {{u"id"_s, meeting.id().toString(QUuid::WithoutBraces).toUpper()}};
}

// The (role, content) pairs of the messages a request carried, the system message left out.
QList<std::pair<QString, QString>> conversationOf(const ChatCompletionServer::Request &request)
{
    QList<std::pair<QString, QString>> found;
    const QJsonArray messages = request.messages();
    for (qsizetype i = 1; i < messages.size(); ++i) {
        const QJsonObject message = messages[i].toObject();
        found.append({message.value(u"role"_s).toString(), message.value(u"content"_s).toString()});
    }
    return found;
}

} // namespace

// A question about this week over a pool of five meetings: the model opens two meetings through
// the real tools and answers; the self-check reply does not replace that answer. The answer is
// stored with its sources in the order the tools touched them, "api" provenance, `agentic`, the
// period note and follow-ups; the request carried the history before the question and the owner.
TEST(AssistantViewModel, AgenticAnswerOverTheWeek)
{
    Harness h;
    Speaker owner = h.archive.speaker(u"Иван"_s);
    owner.setIsLocalUser(true);
    const Speaker anna = h.archive.speaker(u"Анна"_s);
    const Meeting a = h.meeting(u"Бюджет"_s, 30, anna);
    const Meeting b = h.meeting(u"Найм"_s, 60, anna);
    h.meeting(u"Релиз"_s, 90, anna);
    h.meeting(u"Обучение"_s, 120, anna, u"processing"_s);
    h.meeting(u"Продажи"_s, 150, anna);
    h.meeting(u"Старое"_s, 60 * 24 * 40, anna);
    h.meeting(u"Идёт запись"_s, 5, anna, u"recording"_s);

    Conversation chat = h.chat();
    ChatTurn earlierQuestion(QUuid::createUuid(), ChatTurn::userRole, u"Привет"_s, Date(100));
    ChatTurn earlierAnswer(QUuid::createUuid(), ChatTurn::assistantRole, u"Здравствуйте"_s, Date(200));
    for (ChatTurn *turn : {&earlierQuestion, &earlierAnswer}) {
        turn->setConversation(chat);
        h.context().insert(*turn);
    }
    h.context().save();

    h.settings.store().setString(AppSettings::assistantStyleNoteKey, u"Отвечай списком"_s);
    h.peer.queueToolCall(u"get_meeting"_s, idArgument(a));
    h.peer.queueToolCall(u"get_meeting"_s, idArgument(b));
    h.peer.queueText(Kind::agent, u"На неделе обсуждали бюджет и найм."_s);
    h.peer.queueText(Kind::agent, u"Другой ответ после проверки."_s);

    QList<std::optional<Stage>> stages;
    QObject::connect(h.model.get(), &AssistantViewModel::stageChanged, h.model.get(),
                     [&] { stages.append(h.model->stage()); });
    h.askAndWait(u"Что обсуждали на этой неделе?"_s, chat);

    EXPECT_EQ(h.model->errorText(), std::nullopt);
    EXPECT_EQ(h.model->coverageNote(), u"Отобраны встречи за период «последняя неделя» — 5 встреч."_s);
    const QList<ChatTurn> answers = answersOf(chat);
    ASSERT_EQ(answers.size(), 2);
    const ChatTurn &answer = answers.last();
    EXPECT_EQ(answer.text(), u"На неделе обсуждали бюджет и найм."_s);
    EXPECT_EQ(sourceIDs(answer), (QList<QUuid>{a.id(), b.id()}));
    ASSERT_TRUE(answer.provenance());
    EXPECT_EQ(*answer.provenance(), (ChatProvenance{u"api"_s, u"test-model"_s, true, std::nullopt, std::nullopt}));
    EXPECT_EQ(answer.followUps(), (QStringList{u"Что дальше?"_s, u"Кто отвечает?"_s}));
    EXPECT_EQ(h.model->stage(), std::nullopt);
    EXPECT_EQ(h.model->streamingText(), std::nullopt);
    EXPECT_FALSE(AssistantViewModel::pendingConversationIDs().contains(chat.id()));
    EXPECT_TRUE(stages.contains(std::optional<Stage>(Stage::thinking())));
    EXPECT_TRUE(stages.contains(std::optional<Stage>(Stage::readingMeeting(u"Бюджет"_s))));

    EXPECT_EQ(h.peer.kinds(), (QList<Kind>{Kind::agent, Kind::agent, Kind::agent, Kind::agent, Kind::followUps}));
    const ChatCompletionServer::Request first = h.peer.requests(Kind::agent).first();
    EXPECT_EQ(conversationOf(first), (QList<std::pair<QString, QString>>{{u"user"_s, u"Привет"_s},
                                                                         {u"assistant"_s, u"Здравствуйте"_s},
                                                                         {u"user"_s, u"Что обсуждали на этой неделе?"_s}}));
    const QString system = first.messageContent(0);
    EXPECT_TRUE(system.contains(*MeetingAssistant::ownerLine(u"Иван"_s)));
    EXPECT_FALSE(system.contains(u"Контекст ограничен"_s));
    EXPECT_TRUE(system.contains(u"Отвечай списком"_s));
    EXPECT_EQ(first.json().value(u"tools"_s).toArray().size() > 0, true);
}

// The model writes its tool call as text: the loop fails, the answer falls back once to the
// two-stage road (selection, then a streamed answer over the chosen meetings, each once even when
// named twice), the notice is added once per view model, and the answer records `agentic` false.
TEST(AssistantViewModel, ToolMarkupFallsBackToTwoStageOnce)
{
    Harness h;
    const Speaker anna = h.archive.speaker(u"Анна"_s);
    QList<Meeting> meetings;
    for (int i = 0; i < 5; ++i)
        meetings.append(h.meeting(u"Встреча %1"_s.arg(i), 10 + i, anna));
    const Meeting &a = meetings[3];
    const Meeting &b = meetings[1];

    h.peer.script(Kind::agent, [](AssistantModelPeer::Exchange exchange) {
        exchange->respond(200, ChatCompletionServer::completion(u"<tool_call>{\"name\":\"search_transcripts\"}</tool_call>"_s));
    });
    h.peer.script(Kind::selection, [&](AssistantModelPeer::Exchange exchange) {
        exchange->respond(200, AssistantModelPeer::selection({a.id(), QUuid::createUuid(), b.id(), a.id()}));
    });
    h.peer.script(Kind::stream, AssistantModelPeer::streamed({u"Ответ "_s, u"по встречам"_s}));

    Conversation first = h.chat();
    h.askAndWait(u"О чём говорили?"_s, first);
    const QList<ChatTurn> answers = answersOf(first);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].text(), u"Ответ по встречам"_s);
    EXPECT_EQ(sourceIDs(answers[0]), (QList<QUuid>{a.id(), b.id()}));
    ASSERT_TRUE(answers[0].provenance());
    EXPECT_FALSE(answers[0].provenance()->agentic);
    EXPECT_EQ(h.model->coverageNote(), AssistantViewModel::apiToolsNotice);
    EXPECT_TRUE(h.model->toolsUnsupportedNoticeShown());
    EXPECT_EQ(h.peer.kinds(), (QList<Kind>{Kind::agent, Kind::selection, Kind::stream, Kind::followUps}));
    // The meetings went into the context once each, in the model's order.
    const QString context = h.peer.requests(Kind::stream).first().messageContent(0)
        + h.peer.requests(Kind::stream).first().messages().last().toObject().value(u"content"_s).toString();
    EXPECT_EQ(context.count(u"Обсудили Встреча 3"_s), 1);
    EXPECT_LT(context.indexOf(u"Обсудили Встреча 3"_s), context.indexOf(u"Обсудили Встреча 1"_s));

    // A second fallback in another conversation of the same view model adds no notice.
    Conversation second = h.chat();
    h.askAndWait(u"А ещё?"_s, second);
    EXPECT_EQ(h.model->coverageNote(), std::nullopt);
    EXPECT_EQ(answersOf(second).size(), 1);
}

// Which road a question takes, by the pool's size, the tools setting and the chat's scope.
TEST(AssistantViewModel, PoolSizeToolsAndScopeChooseTheRoad)
{
    struct Case {
        int meetings;
        bool tools;
        bool meetingChat;
        QList<Kind> expected;
    };
    const QList<Case> cases{
        {4, true, false, {Kind::stream, Kind::followUps}},
        {5, true, false, {Kind::agent, Kind::followUps}},
        {5, false, false, {Kind::selection, Kind::stream, Kind::followUps}},
        {5, true, true, {Kind::stream, Kind::followUps}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meetings);
        Harness h;
        h.settings.store().setBool(AppSettings::llmAssistantToolsKey, c.tools);
        QList<Meeting> meetings;
        for (int i = 0; i < c.meetings; ++i)
            meetings.append(h.meeting(u"Встреча %1"_s.arg(i), 10 + i));
        h.peer.script(Kind::agent, [](AssistantModelPeer::Exchange e) {
            e->respond(200, ChatCompletionServer::completion(u"Готово."_s));
        });
        h.peer.script(Kind::selection, [&](AssistantModelPeer::Exchange e) {
            e->respond(200, AssistantModelPeer::selection({meetings[0].id()}));
        });
        h.peer.script(Kind::stream, AssistantModelPeer::streamed({u"Готово."_s}));
        h.settings.store().setBool(AppSettings::llmAssistantReflectionKey, false);
        const Conversation chat = c.meetingChat ? h.chat(Conversation::Scope::meeting(meetings[0].id()), u"Встреча 0"_s)
                                                : h.chat();
        h.askAndWait(u"Что решили?"_s, chat);
        EXPECT_EQ(h.peer.kinds(), c.expected);
        ASSERT_EQ(answersOf(chat).size(), 1);
        if (c.meetings == 4 && !c.meetingChat) {
            // Four meetings go into the context newest first, with no selection.
            EXPECT_EQ(sourceIDs(answersOf(chat)[0]),
                      (QList<QUuid>{meetings[0].id(), meetings[1].id(), meetings[2].id(), meetings[3].id()}));
        }
        if (c.meetingChat) {
            EXPECT_EQ(sourceIDs(answersOf(chat)[0]), QList<QUuid>{meetings[0].id()});
            EXPECT_TRUE(h.peer.requests(Kind::stream).first().messageContent(0).contains(
                u"Контекст ограничен: это разговор об встречей «Встреча 0». Отвечай только про неё."_s));
        }
    }
}

// A stream that fails before any text is sent once more whole; one that fails after text is not,
// and its error is shown with nothing stored.
TEST(AssistantViewModel, StreamFailureBeforeAndAfterText)
{
    {
        Harness h;
        h.meeting(u"Планёрка"_s, 10);
        h.peer.script(Kind::stream, AssistantModelPeer::failing(500));
        h.peer.script(Kind::answer, [](AssistantModelPeer::Exchange e) {
            e->respond(200, ChatCompletionServer::completion(u"Целиком."_s));
        });
        const Conversation chat = h.chat();
        h.askAndWait(u"Что было?"_s, chat);
        EXPECT_EQ(h.peer.count(Kind::answer), 1);
        ASSERT_EQ(answersOf(chat).size(), 1);
        EXPECT_EQ(answersOf(chat)[0].text(), u"Целиком."_s);
    }
    {
        Harness h;
        h.meeting(u"Планёрка"_s, 10);
        h.peer.script(Kind::stream, [](AssistantModelPeer::Exchange exchange) {
            // The body is announced longer than what arrives: the connection drops after one piece.
            exchange->send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 100000\r\n"
                           "Connection: close\r\n\r\n"
                           + ChatCompletionServer::delta(u"Начало"_s));
            exchange->finish();
        });
        const Conversation chat = h.chat();
        h.askAndWait(u"Что было?"_s, chat);
        EXPECT_EQ(h.peer.count(Kind::answer), 0);
        EXPECT_TRUE(answersOf(chat).isEmpty());
        EXPECT_TRUE(h.model->errorText().has_value());
        EXPECT_EQ(h.model->streamingText(), std::nullopt);
        EXPECT_EQ(h.model->stage(), std::nullopt);
    }
}

// The markup guard: an answer that is leaked tool markup is refused whole; a mere mention of
// "tool_calls" is an answer.
TEST(AssistantViewModel, MarkupGuard)
{
    const QList<std::pair<QString, bool>> cases{{u"Вот: <TOOL_CALL>search</TOOL_CALL>"_s, false},
                                                {u"Поле tool_calls пустое."_s, true}};
    for (const auto &[text, stored] : cases) {
        SCOPED_TRACE(text.toStdString());
        Harness h;
        h.meeting(u"Планёрка"_s, 10);
        h.peer.script(Kind::stream, AssistantModelPeer::streamed({text}));
        const Conversation chat = h.chat();
        h.askAndWait(u"Что было?"_s, chat);
        EXPECT_EQ(answersOf(chat).size(), stored ? 1 : 0);
        EXPECT_EQ(h.model->errorText(),
                  stored ? std::nullopt : std::optional<QString>(AssistantViewModel::markupRefusedText));
        EXPECT_EQ(h.model->streamingText(), std::nullopt);
        EXPECT_EQ(h.peer.count(Kind::followUps), stored ? 1 : 0);
    }
}

// Entries that refuse store nothing and return no task; only the not-configured and busy
// refusals say why.
TEST(AssistantViewModel, Refusals)
{
    Harness h;
    const Conversation chat = h.chat();
    h.model->appendCoverageNote(u"старая заметка"_s);
    EXPECT_FALSE(h.model->ask(u"  \n "_s, chat, h.context()));
    EXPECT_EQ(h.model->errorText(), std::nullopt);

    AssistantViewModel::pendingConversationIDs().insert(chat.id());
    EXPECT_FALSE(h.model->ask(u"Вопрос"_s, chat, h.context()));
    EXPECT_EQ(h.model->errorText(), AssistantViewModel::busyConversationText);
    EXPECT_EQ(h.model->activeConversationID(), chat.id());
    EXPECT_FALSE(h.model->retryLastQuestion(chat, h.context()));
    AssistantViewModel::pendingConversationIDs().remove(chat.id());

    h.settings.store().setBool(AppSettings::llmEnabledKey, false);
    EXPECT_FALSE(h.model->ask(u"Вопрос"_s, chat, h.context()));
    EXPECT_EQ(h.model->errorText(), AssistantViewModel::notConfiguredText);
    EXPECT_TRUE(chat.turns().isEmpty());
    h.peer.configure(h.settings.store());

    // Retry with no stored question, and a digest outside a day chat: nothing, and no message.
    EXPECT_FALSE(h.model->retryLastQuestion(chat, h.context()));
    EXPECT_FALSE(h.model->digestDay(chat, {}, h.context()));
    EXPECT_EQ(h.model->errorText(), AssistantViewModel::notConfiguredText);

    // An accepted question clears the old error and note; a second one while loading is ignored.
    h.peer.script(Kind::stream, AssistantModelPeer::streamed({u"Ответ."_s}));
    AssistantTaskHandle task = h.model->ask(u"Первый"_s, chat, h.context());
    ASSERT_TRUE(task);
    EXPECT_EQ(h.model->errorText(), std::nullopt);
    EXPECT_EQ(h.model->coverageNote(), std::nullopt);
    const Conversation other = h.chat();
    EXPECT_FALSE(h.model->ask(u"Второй"_s, other, h.context()));
    EXPECT_TRUE(other.turns().isEmpty());

    // Another view model is refused for the busy conversation and points at it.
    auto second = AssistantViewModel::create(h.index, h.warmUp, h.healthCache);
    EXPECT_FALSE(second->ask(u"Тоже"_s, chat, h.context()));
    EXPECT_EQ(second->errorText(), AssistantViewModel::busyConversationText);
    EXPECT_EQ(second->activeConversationID(), chat.id());
    runSync(task->finished());
    h.settle();
    EXPECT_TRUE(second->ask(u"Теперь можно"_s, chat, h.context()));
    runSync(second->currentTask()->finished());
    runSync(second->followUpTask()->finished());
}

// A period without meetings is answered at once, without sources or provenance and without
// asking the model for an answer; day and meeting chats never apply a period.
TEST(AssistantViewModel, PeriodNotesAndReadyAnswer)
{
    Harness h;
    const Meeting today = h.meeting(u"Сегодняшняя"_s, 10);
    const Conversation chat = h.chat();
    h.askAndWait(u"Что было позавчера?"_s, chat);
    ASSERT_EQ(answersOf(chat).size(), 1);
    const ChatTurn ready = answersOf(chat)[0];
    EXPECT_EQ(ready.text(), u"За период «позавчера» встреч не нашёл. Попробуй другой период или уточни запрос."_s);
    EXPECT_TRUE(ready.sources().isEmpty());
    EXPECT_EQ(ready.provenance(), std::nullopt);
    EXPECT_EQ(h.peer.kinds(), QList<Kind>{Kind::followUps});

    h.peer.script(Kind::stream, AssistantModelPeer::streamed({u"Ответ."_s}));
    const Conversation day = h.chat(Conversation::Scope::forDay(today.startedAt()), u"сегодня"_s);
    h.askAndWait(u"Что было позавчера?"_s, day);
    EXPECT_EQ(h.model->coverageNote(), std::nullopt);
    ASSERT_EQ(answersOf(day).size(), 1);
    EXPECT_EQ(sourceIDs(answersOf(day)[0]), QList<QUuid>{today.id()});
}

// A store that cannot be read is not an empty archive: nothing is stored and no model is asked.
TEST(AssistantViewModel, FailedReadIsNotAnEmptyArchive)
{
    Harness h;
    const Conversation chat = h.chat();
    ASSERT_TRUE(h.archive.runSql(u"DROP TABLE ZPROJECT"_s));
    h.askAndWait(u"Что было вчера?"_s, chat);
    EXPECT_EQ(h.model->errorText(), AssistantViewModel::archiveReadFailedText);
    EXPECT_TRUE(answersOf(chat).isEmpty());
    EXPECT_TRUE(h.peer.kinds().isEmpty());
}

// A chat deleted while its answer streams gets nothing stored and shows nothing.
TEST(AssistantViewModel, ChatDeletedMidAnswer)
{
    Harness h;
    h.meeting(u"Планёрка"_s, 10);
    Conversation chat = h.chat();
    h.peer.script(Kind::stream, [&](AssistantModelPeer::Exchange exchange) {
        h.context().remove(chat);
        h.context().save();
        AssistantModelPeer::streamed({u"Ответ."_s})(exchange);
    });
    h.askAndWait(u"Что было?"_s, chat);
    EXPECT_EQ(h.model->errorText(), std::nullopt);
    EXPECT_EQ(h.peer.count(Kind::followUps), 0);
    FetchDescriptor<ChatTurn> answers;
    answers.predicate = Predicate::equal(u"role"_s, Value(u"assistant"_s));
    EXPECT_EQ(h.context().fetchCount(answers), 0);
}

// Follow-ups: off, an empty list, and at most three of a longer list.
TEST(AssistantViewModel, FollowUps)
{
    struct Case {
        bool enabled;
        QString reply;
        QStringList expected;
        qsizetype requests;
    };
    const QList<Case> cases{
        {false, QString(), {}, 0},
        {true, u"{\"questions\":[]}"_s, {}, 1},
        {true, u"{\"questions\":[\"А\",\"Б\",\"а\",\"В\",\"Г\"]}"_s, {u"А"_s, u"Б"_s, u"В"_s}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        Harness h;
        h.settings.store().setBool(AppSettings::llmFollowUpsKey, c.enabled);
        h.meeting(u"Планёрка"_s, 10);
        h.peer.script(Kind::stream, AssistantModelPeer::streamed({u"Ответ."_s}));
        const QString reply = c.reply;
        h.peer.script(Kind::followUps, [reply](AssistantModelPeer::Exchange e) {
            e->respond(200, ChatCompletionServer::completion(reply));
        });
        const Conversation chat = h.chat();
        h.askAndWait(u"Что было?"_s, chat);
        ASSERT_EQ(answersOf(chat).size(), 1);
        EXPECT_EQ(answersOf(chat)[0].followUps(), c.expected);
        EXPECT_EQ(h.peer.count(Kind::followUps), c.requests);
    }
}

// The history sent to the model is the newest whole turns within the profile's budget; the
// stored chat keeps every turn.
TEST(AssistantViewModel, LongHistoryIsBoundedForTheModel)
{
    Harness h;
    h.meeting(u"Планёрка"_s, 10);
    Conversation chat = h.chat();
    const QString long10k = u"д"_s.repeated(10000);
    for (int i = 0; i < 4; ++i) {
        ChatTurn turn(QUuid::createUuid(), i % 2 ? ChatTurn::assistantRole : ChatTurn::userRole,
                      QString(QString::number(i) + long10k), Date(100 + i));
        turn.setConversation(chat);
        h.context().insert(turn);
    }
    h.context().save();
    h.peer.script(Kind::stream, AssistantModelPeer::streamed({u"Ответ."_s}));
    h.askAndWait(u"Итак?"_s, chat);
    const QList<std::pair<QString, QString>> sent = conversationOf(h.peer.requests(Kind::stream).first());
    ASSERT_EQ(sent.size(), 3);   // two newest turns (20002 characters) and the question
    EXPECT_EQ(sent[0].second, QString(u"2"_s + long10k));
    EXPECT_EQ(sent[1].second, QString(u"3"_s + long10k));
    EXPECT_EQ(chat.turns().size(), 6);
}

// Retry answers the last stored question again over the turns before it; both answers stay.
TEST(AssistantViewModel, RetryAnswersTheLastQuestionAgain)
{
    Harness h;
    h.meeting(u"Планёрка"_s, 10);
    h.peer.queue(Kind::stream, AssistantModelPeer::streamed({u"Первый ответ."_s}));
    h.peer.queue(Kind::stream, AssistantModelPeer::streamed({u"Второй ответ."_s}));
    const Conversation chat = h.chat();
    h.askAndWait(u"Что было?"_s, chat);
    AssistantTaskHandle retry = h.model->retryLastQuestion(chat, h.context());
    ASSERT_TRUE(retry);
    runSync(retry->finished());
    h.settle();
    QStringList texts;
    for (const ChatTurn &turn : chat.orderedTurns())
        texts.append(turn.text());
    EXPECT_EQ(texts, (QStringList{u"Что было?"_s, u"Первый ответ."_s, u"Второй ответ."_s}));
    const QList<std::pair<QString, QString>> sent = conversationOf(h.peer.requests(Kind::stream).last());
    // No history before the question: only the question with its context.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].second.endsWith(u"Вопрос: Что было?"_s));
}

// The day digest: an empty day asks nothing; a day with meetings is stored with its sources,
// `digest` and the signature, which busy meetings change; a failed read stores nothing.
TEST(AssistantViewModel, DayDigest)
{
    Harness h;
    const Conversation empty = h.chat(Conversation::Scope::forDay(Date(1'600'000'000)), QString());
    AssistantTaskHandle task = h.model->digestDay(empty, {}, h.context());
    ASSERT_TRUE(task);
    runSync(task->finished());
    ASSERT_EQ(answersOf(empty).size(), 1);
    EXPECT_EQ(answersOf(empty)[0].text(), u"За этот день встреч нет."_s);
    ASSERT_TRUE(answersOf(empty)[0].provenance());
    EXPECT_EQ(answersOf(empty)[0].provenance()->digest, true);
    EXPECT_EQ(answersOf(empty)[0].provenance()->digestSignature, QString());
    EXPECT_TRUE(h.peer.kinds().isEmpty());

    // Minutes apart within one local day in any time zone (15:06 UTC).
    const double noon = 1'750'000'000;
    const Meeting first = MeetingBuilder(h.archive, u"Утро"_s, noon).line(0, 5, u"Обсудили утро"_s).build();
    const Meeting second = MeetingBuilder(h.archive, u"Обед"_s, noon + 60).line(0, 5, u"Обсудили обед"_s).build();
    Meeting recording = MeetingBuilder(h.archive, u"Запись"_s, noon + 120).build();
    recording.setProcessingState(u"recording"_s);
    h.context().save();
    const Conversation day = h.chat(Conversation::Scope::forDay(Date(noon)), u"15 июня"_s);
    h.peer.script(Kind::digest, [](AssistantModelPeer::Exchange e) {
        e->respond(200, ChatCompletionServer::completion(u"День прошёл продуктивно."_s));
    });
    const QSet<QUuid> busy{second.id()};
    task = h.model->digestDay(day, busy, h.context());
    ASSERT_TRUE(task);
    runSync(task->finished());
    ASSERT_EQ(answersOf(day).size(), 1);
    const ChatTurn digest = answersOf(day)[0];
    EXPECT_EQ(digest.text(), u"День прошёл продуктивно."_s);
    EXPECT_EQ(sourceIDs(digest), (QList<QUuid>{first.id(), second.id()}));
    const QString signature = DayDigest::signature({first, second}, busy);
    EXPECT_EQ(digest.provenance()->digestSignature, signature);
    EXPECT_NE(signature, DayDigest::signature({first, second}, {}));
    EXPECT_EQ(digest.provenance()->agentic, false);
    EXPECT_EQ(digest.provenance()->backend, u"api"_s);
    EXPECT_TRUE(h.peer.requests(Kind::digest).first().messages().last().toObject().value(u"content"_s).toString().contains(u"Утро"_s));

    ASSERT_TRUE(h.archive.runSql(u"DROP TABLE ZMEETING"_s));
    task = h.model->digestDay(day, {}, h.context());
    ASSERT_TRUE(task);
    runSync(task->finished());
    EXPECT_EQ(h.model->errorText(), AssistantViewModel::archiveReadFailedText);
    EXPECT_EQ(answersOf(day).size(), 1);
    EXPECT_EQ(h.peer.count(Kind::digest), 1);
}

// ---- Pure pieces ----------------------------------------------------------------------------------

TEST(AssistantViewModelPieces, StageLabelsAndCoverageNotes)
{
    const QList<std::pair<Stage, QString>> cases{
        {Stage::reading(0), u"Подходящих встреч не нашлось…"_s},
        {Stage::reading(3), u"Читаю транскрипты: 3 встречи…"_s},
        {Stage::searching(u"бюджет"_s), u"Ищу: «бюджет»…"_s},
        {Stage::readingMeeting(u"Планёрка"_s), u"Читаю встречу «Планёрка»…"_s},
        {Stage::selecting(), u"Подбираю подходящие встречи…"_s},
        {Stage::thinking(), u"Думаю…"_s},
        {Stage::gathering(), u"Собираю данные…"_s},
        {Stage::indexing(), u"Готовлю поиск по архиву…"_s},
    };
    for (const auto &[stage, label] : cases)
        EXPECT_EQ(stage.label(), label);

    Harness h;
    h.model->appendCoverageNote(u"Первая."_s);
    h.model->appendCoverageNote(u"Вторая."_s);
    EXPECT_EQ(h.model->coverageNote(), u"Первая. Вторая."_s);
}

TEST(AssistantViewModelPieces, ScopeFraming)
{
    const QUuid id = QUuid::createUuid();
    const QList<std::tuple<Conversation::Scope, QString, std::optional<QString>>> cases{
        {Conversation::Scope::all(), u"Всё"_s, std::nullopt},
        {Conversation::Scope::forDay(Date(1'700'000'000)), u" 12 марта "_s,
         u"это встречи за 12 марта. Вопросы — про этот день; отвечай по этим встречам."_s},
        {Conversation::Scope::meeting(id), QString(), u"это разговор об одной встречей. Отвечай только про неё."_s},
        {Conversation::Scope::person(id), u"Анна"_s,
         u"это встречи с участием «Анна». Вопросы — про этого человека; отвечай о нём по этим встречам."_s},
        {Conversation::Scope::project(id), QString(),
         u"это встречи одном проекте. Вопросы — про этот проект; отвечай по этим встречам."_s},
    };
    for (const auto &[scope, title, expected] : cases)
        EXPECT_EQ(AssistantViewModel::scopeFraming(scope, title), expected);
}

TEST(AssistantViewModelPieces, PersonAndProjectDescriptions)
{
    ArchiveFixture archive;
    Speaker bare = archive.speaker(u"Пётр"_s);
    EXPECT_EQ(AssistantViewModel::personDescription(bare, u"ИТ"_s), std::nullopt);
    bare.setNote(u"Любит цифры"_s);
    EXPECT_EQ(AssistantViewModel::personDescription(bare, std::nullopt),
              u"Заметка пользователя об этом человеке: Любит цифры."_s);

    Speaker full = archive.speaker(u"Анна"_s);
    full.setRole(u"аналитик"_s);
    full.setCompany(u"Рога"_s);
    full.setRelation(Speaker::Relation::colleague);
    full.setDepartment(u"Финансы"_s);
    full.setNote(u"Точна."_s);
    full.setAutoProfile(u"Отвечает за отчёты"_s);
    EXPECT_EQ(AssistantViewModel::personDescription(full, u" финансы "_s),
              u"Об этом человеке: аналитик, Рога; по отношению к пользователю — коллега; подразделение «Финансы» — это "
              u"команда самого пользователя. Заметка пользователя: Точна. Профиль человека: Отвечает за отчёты"_s);
    EXPECT_TRUE(AssistantViewModel::personDescription(full, u"Продажи"_s)->contains(u"из смежного подразделения «Финансы»"_s));

    Project project = archive.project(u"Запуск"_s);
    project.setNote(u"Новый продукт"_s);
    EXPECT_EQ(AssistantViewModel::projectDescription(project, u"Компания / Продукты"_s, {u"Бета"_s, u"Гамма"_s}),
              u"Статус проекта: активный. Это подпроект внутри «Компания / Продукты». У проекта есть подпроекты: Бета, "
              u"Гамма. Встречи этих подпроектов тоже входят в разговор. Описание проекта: Новый продукт."_s);
    // Scenario results newest first, each cut after 3000 characters.
    const QString long3001 = u"р"_s.repeated(3001);
    ScenarioResult older(QUuid::createUuid(), QUuid::createUuid(), u"Риски"_s, long3001, Date(10), std::nullopt,
                         std::nullopt, project);
    ScenarioResult newer(QUuid::createUuid(), QUuid::createUuid(), u"Итоги"_s, u"  Коротко  "_s, Date(20), std::nullopt,
                         std::nullopt, project);
    archive.context().save();
    EXPECT_EQ(AssistantViewModel::projectDescription(project, QString(), {}),
              QString(u"Статус проекта: активный. Описание проекта: Новый продукт."_s
                  + u"\n\nРезультат сценария «Итоги» по проекту:\nКоротко"_s
                  + u"\n\nРезультат сценария «Риски» по проекту:\n"_s + long3001.left(3000) + u"…"_s));
}

TEST(AssistantViewModelPieces, ProjectListsAndRecentMeetings)
{
    ArchiveFixture archive;
    const Project root = archive.project(u"Корень"_s);
    const Project child = archive.project(u"Ветка"_s, root);
    const Project leaf = archive.project(u"Лист"_s, child);
    const Project sibling = archive.project(u"Сосед"_s, root);
    const Project other = archive.project(u"Другой"_s);
    const QList<Project> all{root, child, leaf, sibling, other};
    const ProjectTree tree(all);
    QHash<QUuid, Project> byID;
    for (const Project &project : all)
        byID.insert(project.id(), project);

    EXPECT_EQ(namesOf(AssistantViewModel::scopedProjects(Conversation::Scope::project(child.id()), tree, all)),
              (QStringList{u"Ветка"_s, u"Корень"_s, u"Лист"_s}));
    for (const Conversation::Scope &scope : {Conversation::Scope::all(), Conversation::Scope::person(root.id()),
                                            Conversation::Scope::meeting(root.id()), Conversation::Scope::forDay(Date(0))})
        EXPECT_TRUE(AssistantViewModel::scopedProjects(scope, tree, all).isEmpty());

    const Meeting inTwo = MeetingBuilder(archive, u"В двух"_s).project(leaf).project(child).build();
    QStringList names;
    for (const Project &project : AssistantViewModel::projectsForMeetings({inTwo}, {other}, tree, byID))
        names.append(project.name());
    EXPECT_EQ(names, (QStringList{u"Ветка"_s, u"Другой"_s, u"Корень"_s, u"Лист"_s}));

    EXPECT_TRUE(AssistantViewModel::recentMeetings({}).isEmpty());
    QList<Meeting> ten;
    for (int i = 0; i < 10; ++i)
        ten.append(archive.meeting(u"М%1"_s.arg(i), 1000 + (i * 7) % 10));
    QStringList recent;
    for (const Meeting &meeting : AssistantViewModel::recentMeetings(ten))
        recent.append(meeting.title());
    EXPECT_EQ(recent.size(), 4);
    for (qsizetype i = 1; i < recent.size(); ++i)
        EXPECT_GT(AssistantViewModel::recentMeetings(ten)[i - 1].startedAt(), AssistantViewModel::recentMeetings(ten)[i].startedAt());
}

TEST(AssistantViewModelPieces, DayIntervalFollowsTheCalendarDay)
{
    const QTimeZone berlin("Europe/Berlin");
    const QList<std::tuple<Date, double>> cases{
        {wallClock("Europe/Berlin", 2026, 3, 29, 12), 23 * 3600},
        {wallClock("Europe/Berlin", 2026, 10, 25, 12), 25 * 3600},
        {wallClock("Europe/Berlin", 2026, 6, 1, 0), 24 * 3600},
    };
    for (const auto &[date, length] : cases) {
        const auto [start, end] = AssistantViewModel::dayInterval(date, berlin);
        EXPECT_EQ(end.secondsSince(start), length);
        EXPECT_LE(start, date);
        EXPECT_LT(date, end);
    }
}

TEST(AssistantViewModelPieces, ProvenanceAndBoundedHistory)
{
    LLMCorrectionService::Config api;
    api.model = u"m"_s;
    EXPECT_EQ(AssistantViewModel::provenance(api, true), (ChatProvenance{u"api"_s, u"m"_s, true, std::nullopt, std::nullopt}));
    LLMCorrectionService::Config codex = api;
    codex.backend = LLMCorrectionService::Backend::cli(CLISpec{u"/bin/codex"_s, CLIKind::codex, {}, {}});
    EXPECT_EQ(AssistantViewModel::provenance(codex, false).backend, u"codex"_s);
    LLMCorrectionService::Config claude = api;
    claude.backend = LLMCorrectionService::Backend::cli(CLISpec{u"/bin/claude"_s, CLIKind::claudeCode, {}, {}});
    EXPECT_EQ(AssistantViewModel::provenance(claude, false).backend, u"claudeCode"_s);
    EXPECT_EQ(AssistantViewModel::perMeetingBudget(api), 24000);
    EXPECT_EQ(AssistantViewModel::perMeetingBudget(claude), 60000);

    const AssistantViewModel::History history{{u"user"_s, u"ааа"_s}, {u"assistant"_s, u"бб"_s}, {u"user"_s, u"в"_s}};
    EXPECT_EQ(AssistantViewModel::boundedHistory(history, 3), (AssistantViewModel::History{history[1], history[2]}));
    EXPECT_EQ(AssistantViewModel::boundedHistory(history, 6), history);
    EXPECT_TRUE(AssistantViewModel::boundedHistory(history, 0).isEmpty());
}

// A model that keeps calling tools over HTTP gets 8 turns with the tools, then one without them,
// whose answer is stored; a meeting opened every turn is one source.
TEST(AssistantViewModel, TurnLimitOverHTTP)
{
    Harness h;
    h.settings.store().setBool(AppSettings::llmAssistantReflectionKey, false);
    QList<Meeting> meetings;
    for (int i = 0; i < 5; ++i)
        meetings.append(h.meeting(u"Встреча %1"_s.arg(i), 10 + i));
    const QJsonObject argument = idArgument(meetings[2]);
    int withTools = 0;
    h.peer.script(Kind::agent, [&](AssistantModelPeer::Exchange exchange) {
        if (exchange->request.json().value(u"tools"_s).toArray().isEmpty()) {
            exchange->respond(200, ChatCompletionServer::completion(u"Хватит искать."_s));
            return;
        }
        ++withTools;
        const QJsonObject call{{u"id"_s, u"c%1"_s.arg(withTools)},
                               {u"type"_s, u"function"_s},
                               {u"function"_s, QJsonObject{{u"name"_s, u"get_meeting"_s},
                                                           {u"arguments"_s, QString::fromUtf8(QJsonDocument(argument).toJson())}}}};
        exchange->respond(200, ChatCompletionServer::toolCallsCompletion(QJsonArray{call}));
    });
    const Conversation chat = h.chat();
    h.askAndWait(u"Что было?"_s, chat);
    EXPECT_EQ(withTools, AssistantViewModel::apiTurnLimit);
    EXPECT_EQ(h.peer.count(Kind::agent), AssistantViewModel::apiTurnLimit + 1);
    ASSERT_EQ(answersOf(chat).size(), 1);
    EXPECT_EQ(answersOf(chat)[0].text(), u"Хватит искать."_s);
    EXPECT_EQ(sourceIDs(answersOf(chat)[0]), QList<QUuid>{meetings[2].id()});
    EXPECT_TRUE(answersOf(chat)[0].provenance()->agentic);
}

// Project and person chats: the pool holds the meetings of the project's whole subtree (never a
// recording one) or of the person; the framing carries the project's or person's description.
TEST(AssistantViewModel, ProjectAndPersonChatsNarrowThePool)
{
    Harness h;
    const Project root = h.archive.project(u"Корень"_s);
    const Project child = h.archive.project(u"Ветка"_s, root);
    const Project leaf = h.archive.project(u"Лист"_s, child);
    const Project other = h.archive.project(u"Другой"_s);
    Speaker anna = h.archive.speaker(u"Анна"_s);
    anna.setNote(u"Ведёт бюджет"_s);
    const Speaker boris = h.archive.speaker(u"Борис"_s);
    const Meeting inRoot = MeetingBuilder(h.archive, u"В корне"_s, 1000).line(0, 1, u"а"_s, anna).project(root).build();
    const Meeting inLeaf = MeetingBuilder(h.archive, u"В листе"_s, 2000).line(0, 1, u"б"_s, boris).project(leaf).build();
    MeetingBuilder(h.archive, u"В другом"_s, 3000).line(0, 1, u"в"_s, anna).project(other).build();
    Meeting recording = MeetingBuilder(h.archive, u"Пишется"_s, 4000).line(0, 1, u"г"_s, anna).project(child).build();
    recording.setProcessingState(u"recording"_s);
    h.context().save();
    h.peer.script(Kind::stream, AssistantModelPeer::streamed({u"Ответ."_s}));

    const Conversation projectChat = h.chat(Conversation::Scope::project(root.id()), u"Корень"_s);
    h.askAndWait(u"Как дела?"_s, projectChat);
    ASSERT_EQ(answersOf(projectChat).size(), 1);
    EXPECT_EQ(sourceIDs(answersOf(projectChat)[0]), (QList<QUuid>{inLeaf.id(), inRoot.id()}));
    const QString projectSystem = h.peer.requests(Kind::stream).last().messageContent(0);
    EXPECT_TRUE(projectSystem.contains(
        u"Контекст ограничен: это встречи проекте «Корень». Вопросы — про этот проект; отвечай по этим встречам. "
        u"Статус проекта: активный. У проекта есть подпроекты: Ветка."_s));

    const Conversation personChat = h.chat(Conversation::Scope::person(anna.id()), u"Анна"_s);
    h.askAndWait(u"Что она говорила?"_s, personChat);
    ASSERT_EQ(answersOf(personChat).size(), 1);
    EXPECT_EQ(answersOf(personChat)[0].sources().size(), 2);   // the root meeting and the other project's
    EXPECT_TRUE(h.peer.requests(Kind::stream).last().messageContent(0).contains(
        u"отвечай о нём по этим встречам. Заметка пользователя об этом человеке: Ведёт бюджет."_s));
}

// Cancelling the running answer through its handle ends it quietly: nothing stored or shown, the
// view model free and the conversation askable again at once.
TEST(AssistantViewModel, CancelledAnswerEndsQuietly)
{
    Harness h;
    h.meeting(u"Планёрка"_s, 10);
    AssistantModelPeer::Exchange open;
    h.peer.queue(Kind::stream, [&](AssistantModelPeer::Exchange exchange) {
        open = exchange;
        exchange->beginStream();
        exchange->send(ChatCompletionServer::delta(u"Нача"_s));
    });
    const Conversation chat = h.chat();
    AssistantTaskHandle task = h.model->ask(u"Что было?"_s, chat, h.context());
    ASSERT_TRUE(task);
    ASSERT_TRUE(waitUntil([&] { return h.model->streamingText() == std::optional<QString>(u"Нача"_s); }));
    task->cancel();
    open->send(ChatCompletionServer::delta(u"ло"_s));   // wakes the reader, which sees the cancel
    runSync(task->finished());
    EXPECT_FALSE(h.model->isLoading());
    EXPECT_EQ(h.model->errorText(), std::nullopt);
    EXPECT_EQ(h.model->streamingText(), std::nullopt);
    EXPECT_EQ(h.model->stage(), std::nullopt);
    EXPECT_TRUE(answersOf(chat).isEmpty());
    EXPECT_FALSE(AssistantViewModel::pendingConversationIDs().contains(chat.id()));
    open->finish();

    h.peer.script(Kind::stream, AssistantModelPeer::streamed({u"Ответ."_s}));
    h.askAndWait(u"Ещё раз?"_s, chat);
    EXPECT_EQ(answersOf(chat).size(), 1);
}

// Relevance selection that gives nothing usable falls back to the four newest meetings; only a
// failed selection says so, after the note of an index that had to be cut.
TEST(AssistantViewModel, SelectionFallbacksAndNotes)
{
    struct Case {
        const char *name;
        bool longSummaries;
        std::function<void(AssistantModelPeer::Exchange)> selection;
        std::optional<QString> note;
    };
    const auto reply = [](QList<QUuid> ids) {
        return [ids](AssistantModelPeer::Exchange e) { e->respond(200, AssistantModelPeer::selection(ids)); };
    };
    const QList<Case> cases{
        {"empty list", false, reply({}), std::nullopt},
        {"unknown ids", false, reply({QUuid::createUuid(), QUuid::createUuid()}), std::nullopt},
        {"failure", false, AssistantModelPeer::failing(400), AssistantViewModel::selectionFailedNote},
        {"failure after a cut index", true, AssistantModelPeer::failing(400),
         QString(AssistantViewModel::indexCutNote + u' ' + AssistantViewModel::selectionFailedNote)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.settings.store().setBool(AppSettings::llmAssistantToolsKey, false);
        QList<QUuid> newest;
        for (int i = 0; i < 5; ++i) {
            MeetingBuilder builder(h.archive, u"Встреча %1"_s.arg(i), Date::now().secondsSince1970() - 600 - i * 60);
            builder.line(0, 5, u"Текст"_s);
            if (c.longSummaries)
                builder.summary(u"с"_s.repeated(9000), false);
            const Meeting meeting = builder.build();
            if (i < 4)
                newest.append(meeting.id());
        }
        h.context().save();
        h.peer.script(Kind::selection, c.selection);
        h.peer.script(Kind::stream, AssistantModelPeer::streamed({u"Ответ."_s}));
        const Conversation chat = h.chat();
        h.askAndWait(u"Что было?"_s, chat);
        EXPECT_EQ(h.model->coverageNote(), c.note);
        ASSERT_EQ(answersOf(chat).size(), 1);
        EXPECT_EQ(sourceIDs(answersOf(chat)[0]), newest);
    }
}

// Through a command-line agent (a stand-in "claude" program: the real one needs a login to its
// provider) a model that keeps asking for tools gets 4 turns with them, then one without; the
// answer records the "claudeCode" backend.
TEST(AssistantViewModel, TurnLimitThroughACommandLineAgent)
{
    Harness h;
    FakeChatTool tool;
    const EnvironmentVariable reply("FAKE_CHAT_REPLY",
                                    u"{\"type\":\"result\",\"result\":\"{\\\"tool\\\":\\\"list_meetings\\\",\\\"args\\\":{}}\"}"_s);
    h.settings.store().setString(AppSettings::llmProviderKindKey, u"cli"_s);
    h.settings.store().setString(AppSettings::llmCLIPathKey, tool.path());
    h.settings.store().setBool(AppSettings::llmAssistantReflectionKey, false);
    h.settings.store().setBool(AppSettings::llmFollowUpsKey, false);
    for (int i = 0; i < 5; ++i)
        h.meeting(u"Встреча %1"_s.arg(i), 10 + i);
    const Conversation chat = h.chat();
    h.askAndWait(u"Что было?"_s, chat);

    const QString instructions = DefaultPrompts::cliToolInstructions().left(60);
    int withTools = 0;
    for (const FakeChatTool::Run &run : tool.runs()) {
        if (QString(run.arguments.join(u'\n') + QString::fromUtf8(run.input)).contains(instructions))
            ++withTools;
    }
    EXPECT_EQ(withTools, AssistantViewModel::cliTurnLimit);
    EXPECT_EQ(tool.runs().size(), AssistantViewModel::cliTurnLimit + 1);
    ASSERT_EQ(answersOf(chat).size(), 1);
    ASSERT_TRUE(answersOf(chat)[0].provenance());
    EXPECT_EQ(answersOf(chat)[0].provenance()->backend, u"claudeCode"_s);
    EXPECT_TRUE(answersOf(chat)[0].provenance()->agentic);
}
