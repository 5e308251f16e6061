#include "CompanionTestPeers.h"
#include "records/AssistantRecords.h"
#include "wire/CompanionWire.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;

TEST(ChatBrief, DefaultsAndTypes)
{
    const ChatBrief empty = ChatBrief::fromJSON(QJsonObject());
    EXPECT_EQ(empty, ChatBrief());
    EXPECT_FALSE(ChatBrief::fromJSON(jsonObject(R"({"running":1})")).running);
    EXPECT_EQ(ChatBrief::fromJSON(jsonObject(R"({"updatedAt":true})")).updatedAt, 0);
    EXPECT_TRUE(ChatBrief::fromJSON(jsonObject(R"({"scope":"day:2025-03-14"})")).isDay());
    EXPECT_FALSE(ChatBrief::fromJSON(jsonObject(R"({"scope":"Day:2025-03-14"})")).isDay());
    EXPECT_FALSE(ChatBrief::fromJSON(jsonObject(R"({"scope":"day2025"})")).isDay());
}

TEST(AssistantTurn, RoleAndSignature)
{
    EXPECT_TRUE(AssistantTurn::fromJSON(jsonObject(R"({"role":"user"})")).isUser);
    EXPECT_FALSE(AssistantTurn::fromJSON(jsonObject(R"({"role":"User"})")).isUser);
    EXPECT_FALSE(AssistantTurn::fromJSON(jsonObject(R"({"role":"assistant"})")).isUser);
    EXPECT_FALSE(AssistantTurn::fromJSON(QJsonObject()).isUser);

    for (const char *text : {R"({"signature":"x","source":"API","digest":true})",
                             R"({"signature":[1],"source":"API","digest":true})"}) {
        const AssistantTurn turn = AssistantTurn::fromJSON(jsonObject(text));
        EXPECT_EQ(turn.source, std::nullopt);
        EXPECT_FALSE(turn.digest);
    }
    const AssistantTurn signedTurn =
        AssistantTurn::fromJSON(jsonObject(R"({"signature":{"source":"Claude CLI","digest":true,"model":"m","agentic":true}})"));
    EXPECT_EQ(signedTurn.source, QStringLiteral("Claude CLI"));
    EXPECT_TRUE(signedTurn.digest);

    const AssistantTurn sourced =
        AssistantTurn::fromJSON(jsonObject(R"({"sources":[1,{"title":"X"}],"followUps":["a",2,"b"]})"));
    ASSERT_EQ(sourced.sources.size(), 1);
    EXPECT_EQ(sourced.sources[0], (ChatSource{"", "X", std::nullopt}));
    EXPECT_EQ(sourced.followUps, (QList<QString>{"a", "b"}));
}

TEST(ChatDetail, RunningAndDay)
{
    const ChatDetail notObject = ChatDetail::fromJSON(jsonObject(R"({"running":true,"turns":[{"role":"user"}]})"));
    EXPECT_EQ(notObject.running, std::nullopt);
    EXPECT_TRUE(notObject.unanswered());
    const ChatDetail running = ChatDetail::fromJSON(jsonObject(R"({"running":{},"turns":[{"role":"user"}]})"));
    EXPECT_EQ(running.running, ChatProgress());
    EXPECT_FALSE(running.unanswered());
    EXPECT_FALSE(ChatDetail().unanswered());
    EXPECT_FALSE(ChatDetail::fromJSON(jsonObject(R"({"turns":[{"role":"user"},{"role":"assistant"}]})")).unanswered());

    EXPECT_EQ(ChatDetail::fromJSON(jsonObject(R"({"day":{}})")).day, ChatDay());
    EXPECT_EQ(ChatDetail::fromJSON(jsonObject(R"({"day":null})")).day, std::nullopt);
    EXPECT_EQ(ChatDetail::fromJSON(jsonObject(R"({"day":"x"})")).day, std::nullopt);
    EXPECT_EQ(ChatDetail::fromJSON(jsonObject(R"({"day":{"meetingCount":2.9,"hasDigest":true}})")).day,
              (ChatDay{2, true, false}));
    EXPECT_EQ(ChatDetail::fromJSON(jsonObject(R"({"lastError":"boom","running":{"stage":"s","streaming":5}})")).running,
              (ChatProgress{QStringLiteral("s"), std::nullopt}));
}

TEST(AssistantEvent, FirstRuleThatApplies)
{
    using Event = AssistantEvent;
    EXPECT_EQ(Event::fromJSON(jsonObject(R"({"done":true})")), std::nullopt);
    EXPECT_EQ(Event::fromJSON(jsonObject(R"({"conversationID":5,"done":true})")), std::nullopt);
    EXPECT_EQ(Event::fromJSON(jsonObject(R"({"conversationID":"C","done":true,"settled":true,"error":"e"})")),
              (Event{Event::Done{"C", QStringLiteral("e")}}));
    EXPECT_EQ(Event::fromJSON(jsonObject(R"({"conversationID":"C","done":1,"settled":true})")),
              (Event{Event::Settled{"C"}}));
    EXPECT_EQ(Event::fromJSON(jsonObject(R"({"conversationID":"C","done":1})")),
              (Event{Event::Progress{"C", ChatProgress()}}));
    EXPECT_EQ(Event::fromJSON(jsonObject(R"({"conversationID":"C","stage":"думаю","streaming":"Отв"})")),
              (Event{Event::Progress{"C", ChatProgress{QStringLiteral("думаю"), QStringLiteral("Отв")}}}));
}

TEST(AssistantRecords, StoredFormsRoundTrip)
{
    AssistantTurn answer;
    answer.id = "A";
    answer.text = "**ok**";
    answer.sources = {ChatSource{"M", "T", 12.5}};
    answer.followUps = {"more?"};
    answer.source = "API";
    answer.digest = true;
    AssistantTurn question;
    question.isUser = true;
    question.text = QStringLiteral("Что было?");
    const ChatDetail detail{"C", "T", "day:2025-03-14", {question, answer}, ChatProgress{"s", {}}, "e",
                            ChatDay{3, true, true}};
    EXPECT_EQ(ChatDetail::fromStoredJson(detail.toJson()), detail);
    const ChatBrief brief{"C", "T", "", 1.5, "p", std::nullopt, true, "s", false};
    EXPECT_EQ(ChatBrief::fromStoredJson(brief.toJson()), brief);

    // The stored form of a turn keeps its own keys; the wire reader does not know them.
    const QJsonObject stored = answer.toJson();
    EXPECT_TRUE(stored.contains("isUser") && stored.contains("digest") && stored.contains("source"));
    const AssistantTurn misread = AssistantTurn::fromJSON(question.toJson());
    EXPECT_FALSE(misread.isUser);
    EXPECT_FALSE(AssistantTurn::fromJSON(stored).digest);
    EXPECT_EQ(AssistantTurn::fromJSON(stored).source, std::nullopt);

    QJsonObject missing = detail.toJson();
    missing.remove("turns");
    EXPECT_EQ(ChatDetail::fromStoredJson(missing), std::nullopt);
}
