#include "CompanionFailures.h"
#include "CompanionTestPeers.h"
#include "TestSupport.h"

#include "session/CompanionSession.h"
#include "session/AssistantOperations.h"
#include "session/SessionOperations.h"
#include "wire/CompanionError.h"
#include "wire/CompanionWire.h"
#include "wire/FrameConnection.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace std::chrono_literals;

namespace {

std::optional<CompanionError> companionErrorOf(QCoro::Task<QJsonObject> task)
{
    return sayloom::testing::companionErrorOf(failureOf(std::move(task)));
}

// The computer's side of the session, driven by each test: reads requests and writes what the
// test asks for.
class CompanionSessionTest : public ::testing::Test {
protected:
    void open(std::chrono::milliseconds pingInterval = 1h, CompanionSession::Limits limits = {})
    {
        LoopbackConnection pair = runSync(connectCompanionOnLoopback(CompanionWire::sessionALPN));
        ASSERT_TRUE(pair.established());
        peer = std::move(pair.server);
        session = CompanionSession::start(std::make_shared<FrameConnection>(std::move(pair.client)), pingInterval,
                                          [this](const CompanionEvent &event) { events.append(event); }, limits);
        session->setOnClose([this] { ++closes; });
    }
    void TearDown() override
    {
        if (session)
            session->close();
    }

    QByteArray readRequest() { return runSync(CompanionWire::receive(*peer, CompanionWire::maxFrame)); }
    QJsonObject readRequestObject() { return CompanionWire::decodeJSON(readRequest()).value_or(QJsonObject()); }
    void write(const QByteArray &payload) { runSync(CompanionWire::send(*peer, payload)); }

    // The operation has sent its request: checks it ("#" standing for its number, counted from 1 by
    // `exchanged`), answers with `ok` and gives the operation's result.
    template <class T>
    T exchange(QCoro::Task<T> task, const char *request, const char *ok)
    {
        ++exchanged;
        QByteArray expected = request;
        expected.replace("#", QByteArray::number(exchanged));
        EXPECT_EQ(readRequest(), expected);
        write(QByteArray(R"({"id":)") + QByteArray::number(exchanged) + R"(,"ok":)" + ok + "}");
        return runSync(std::move(task));
    }

    std::unique_ptr<TlsStream> peer;
    std::shared_ptr<CompanionSession> session;
    qint64 exchanged = 0;
    QList<CompanionEvent> events;
    int closes = 0;
};

TEST_F(CompanionSessionTest, RequestsAreNumberedFromOneWithTheExactEnvelope)
{
    open();
    QCoro::Task<QJsonObject> first =
        session->call("meetings", QJsonObject{{"after", QJsonValue::Null}, {"path", "a/b"}});
    EXPECT_EQ(readRequest(), QByteArray(R"({"args":{"after":null,"path":"a/b"},"id":1,"op":"meetings"})"));
    write(R"({"id":1.0,"ok":{"count":2}})");
    EXPECT_EQ(runSync(std::move(first)), jsonObject(R"({"count":2})"));

    QCoro::Task<QJsonObject> second = session->call("status", {});
    EXPECT_EQ(readRequest(), QByteArray(R"({"args":{},"id":2,"op":"status"})"));
    write(R"({"id":2,"ok":{}})");
    EXPECT_EQ(runSync(std::move(second)), QJsonObject());
}

TEST_F(CompanionSessionTest, RepliesAreReadByTheirShape)
{
    open();
    const struct {
        const char *reply;
        std::optional<CompanionError> error;
        const char *ok;
    } cases[] = {
        {R"({"err":{}})", CompanionError::remote("error", ""), nullptr},
        {R"({"err":{"code":"refused","message":"доступ с телефона выключен или телефон отозван"}})",
         CompanionError::remote("refused", "доступ с телефона выключен или телефон отозван"), nullptr},
        {R"({"err":{"code":7,"message":null}})", CompanionError::remote("error", ""), nullptr},
        {R"({"err":"x","ok":{"a":1}})", std::nullopt, R"({"a":1})"},
        {R"({"ok":[1]})", std::nullopt, "{}"},
        {R"({})", std::nullopt, "{}"},
    };
    qint64 id = 0;
    for (const auto &c : cases) {
        QCoro::Task<QJsonObject> call = session->call("op", {});
        ++id;
        EXPECT_EQ(readRequestObject().value("id").toInteger(), id);
        QJsonObject reply = jsonObject(c.reply);
        reply.insert("id", id);
        write(CompanionWire::encodeJSON(reply));
        if (c.error) {
            EXPECT_EQ(companionErrorOf(std::move(call)), c.error) << c.reply;
        } else {
            EXPECT_EQ(runSync(std::move(call)), jsonObject(c.ok)) << c.reply;
        }
    }
    EXPECT_FALSE(session->isClosed());
    EXPECT_EQ(CompanionError::remote("busy", "").message(), "busy");
}

TEST_F(CompanionSessionTest, OutOfOrderRepliesAndOddIdsAndEvents)
{
    open();
    QCoro::Task<QJsonObject> one = session->call("one", {});
    QCoro::Task<QJsonObject> two = session->call("two", {});
    readRequest();
    readRequest();
    write(R"({"id":1e300,"ok":{"wrong":true}})");          // outside the 64-bit range: settles nothing
    write(R"({"id":-9.3e18,"ok":{"wrong":true}})");
    write(R"({"id":true,"event":"changed"})");              // not a number: an event
    write(R"({"id":"1","ok":{"wrong":true}})");             // a string: dropped
    write(R"({"id":2,"event":"upload","ok":{"n":2}})");     // a reply, never an event
    write(R"({})");
    write(R"({"event":"upload","uploadID":"U/1"})");
    write(R"({"id":1.9,"ok":{"n":1}})");                    // cut toward zero
    EXPECT_EQ(runSync(std::move(two)), jsonObject(R"({"n":2})"));
    EXPECT_EQ(runSync(std::move(one)), jsonObject(R"({"n":1})"));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].name, "changed");
    EXPECT_EQ(events[1].name, "upload");
    EXPECT_EQ(events[1].fields().value("uploadID").toString(), "U/1");
    EXPECT_EQ(events[1].frame, QByteArray(R"({"event":"upload","uploadID":"U/1"})"));
    EXPECT_FALSE(session->isClosed());
}

TEST_F(CompanionSessionTest, ALateReplyIsDroppedAndTheSessionStaysOpen)
{
    open();
    EXPECT_EQ(companionErrorOf(session->call("search", {}, 30ms)), CompanionError(CompanionError::Kind::timeout));
    readRequest();
    write(R"({"id":1,"ok":{"late":true}})");
    QCoro::Task<QJsonObject> next = session->call("next", {});
    EXPECT_EQ(readRequestObject().value("id").toInteger(), 2);
    write(R"({"id":2,"ok":{"late":false}})");
    EXPECT_EQ(runSync(std::move(next)), jsonObject(R"({"late":false})"));
    EXPECT_FALSE(session->isClosed());
}

TEST_F(CompanionSessionTest, ANonObjectFrameClosesAndFailsWaitingCallsOnce)
{
    for (const char *frame : {"[1]", "not json", ""}) {
        open();
        QCoro::Task<QJsonObject> waiting = session->call("op", {});
        readRequest();
        write(frame);
        EXPECT_EQ(companionErrorOf(std::move(waiting)), CompanionError(CompanionError::Kind::closed)) << frame;
        EXPECT_TRUE(session->isClosed());
        session->close();
        EXPECT_EQ(closes, 1);
        // Refused at once, without a number.
        EXPECT_EQ(companionErrorOf(session->call("op", {})), CompanionError(CompanionError::Kind::closed));
        int late = 0;
        session->setOnClose([&late] { ++late; });
        EXPECT_EQ(late, 1);
        // The peer sees the connection end.
        EXPECT_THROW(runSync(CompanionWire::receive(*peer, 10)), std::exception);
        closes = 0;
    }
}

TEST_F(CompanionSessionTest, TheLimitFrameIsReadAndOneOverCloses)
{
    open();
    QCoro::Task<QJsonObject> call = session->call("op", {});
    readRequest();
    QByteArray big = R"({"id":1,"ok":{"pad":")";
    const QByteArray tail = R"("}})";
    big.append(QByteArray(CompanionWire::maxFrame - big.size() - tail.size(), 'x'));
    big.append(tail);
    ASSERT_EQ(big.size(), CompanionWire::maxFrame);
    write(big);
    EXPECT_EQ(runSync(std::move(call)).value("pad").toString().size(),
              CompanionWire::maxFrame - QByteArray(R"({"id":1,"ok":{"pad":")").size() - tail.size());
    // Only the header of a frame one byte over: the reader refuses it before any body arrives.
    runSync(peer->writeAll(CompanionWire::frame(QByteArray()).replace(0, 4, QByteArray::fromHex("00400001"))));
    EXPECT_TRUE(waitUntil([&] { return session->isClosed(); }));
    EXPECT_EQ(closes, 1);
}

TEST_F(CompanionSessionTest, ThePeerClosingFailsWaitingCalls)
{
    open();
    QCoro::Task<QJsonObject> waiting = session->call("op", {});
    readRequest();
    peer->close();
    EXPECT_EQ(companionErrorOf(std::move(waiting)), CompanionError(CompanionError::Kind::closed));
    EXPECT_TRUE(waitUntil([&] { return closes == 1; }));
}

TEST_F(CompanionSessionTest, AFailedSendFailsItsCallWithTheSendErrorAndTheOthersWithClosed)
{
    open();
    QCoro::Task<QJsonObject> waiting = session->call("op", {});
    readRequest();
    // The stream ends under the session before it has noticed.
    session->connection()->cancel();
    QCoro::Task<QJsonObject> unsent = session->call("op", {});
    EXPECT_THROW(runSync(std::move(unsent)), StreamClosed);
    EXPECT_EQ(companionErrorOf(std::move(waiting)), CompanionError(CompanionError::Kind::closed));
    EXPECT_TRUE(session->isClosed());
    EXPECT_EQ(closes, 1);
}

TEST_F(CompanionSessionTest, PingsKeepTheSessionAndASilentPeerClosesIt)
{
    open(20ms, CompanionSession::Limits{50ms});
    for (int i = 1; i <= 3; ++i) {
        const QJsonObject ping = readRequestObject();
        EXPECT_EQ(ping.value("op").toString(), "ping");
        EXPECT_EQ(ping.value("args").toObject(), QJsonObject());
        EXPECT_EQ(ping.value("id").toInteger(), i);
        QJsonObject reply{{"id", i}, {"ok", QJsonObject()}};
        write(CompanionWire::encodeJSON(reply));
    }
    // The fourth ping goes unanswered.
    EXPECT_EQ(readRequestObject().value("op").toString(), "ping");
    EXPECT_TRUE(waitUntil([&] { return session->isClosed(); }));
    EXPECT_EQ(closes, 1);
}

TEST_F(CompanionSessionTest, ARefusedPingStillClosesButRefusedCallsDoNot)
{
    open(20ms, CompanionSession::Limits{5s});
    QJsonObject ping = readRequestObject();
    QJsonObject reply{{"id", ping.value("id")}, {"err", QJsonObject{{"code", "refused"}, {"message", "нет"}}}};
    write(CompanionWire::encodeJSON(reply));
    EXPECT_TRUE(waitUntil([&] { return session->isClosed(); }));
}

// Each operation sends exactly its arguments (null kept for an absent optional) and reads its reply.
TEST_F(CompanionSessionTest, OperationsSendExactArgumentsAndReadTheirReplies)
{
    open();
    using namespace SessionOperations;

    const Hello hello = exchange(session->hello(), R"({"args":{},"id":#,"op":"hello"})", R"({"macName":"Студия"})");
    EXPECT_EQ(hello.macName, "Студия");
    EXPECT_EQ(exchange(session->hello(), R"({"args":{},"id":#,"op":"hello"})", "{}").macName, "Компьютер");
    exchange(session->relayAccess(), R"({"args":{},"id":#,"op":"relay.access"})", "{}");
    exchange(session->beginUpload("U1", 3145728, "ab", 1.5, 2.25, "large", true, false),
             R"({"args":{"allowSilent":false,"duration":2.25,"model":"large","retry":true,"sha256":"ab","size":3145728,"startedAt":1.5,"uploadID":"U1"},"id":#,"op":"upload.begin"})",
             "{}");
    exchange(session->uploadStatus("U1"), R"({"args":{"uploadID":"U1"},"id":#,"op":"upload.status"})", "{}");
    EXPECT_TRUE(exchange(meetings(*session, 20, 10), R"({"args":{"limit":10,"offset":20},"id":#,"op":"meetings.list"})",
                         R"({"hasMore":true})")
                    .hasMore);
    const auto layouts = exchange(speechLayouts(*session, {}), R"({"args":{"meetingIDs":[]},"id":#,"op":"meetings.speech"})",
                                  R"({"meetings":{"a":{},"b":3}})");
    EXPECT_EQ(layouts.keys(), QStringList{"a"});
    const SearchResult noHits = exchange(search(*session, "слово", 5), R"({"args":{"limit":5,"query":"слово"},"id":#,"op":"search"})",
                                         R"({"hits":{},"complete":0})");
    EXPECT_TRUE(noHits.hits.isEmpty());
    EXPECT_TRUE(noHits.complete);
    const SearchResult partial = exchange(search(*session, "a", 1), R"({"args":{"limit":1,"query":"a"},"id":#,"op":"search"})",
                                          R"({"hits":[{},2],"complete":false})");
    EXPECT_EQ(partial.hits.size(), 1);
    EXPECT_FALSE(partial.complete);
    exchange(prepareSearch(*session), R"({"args":{},"id":#,"op":"search.prepare"})", "{}");
    exchange(meeting(*session, "M"), R"({"args":{"meetingID":"M"},"id":#,"op":"meeting.get"})", "{}");
    const QList<Person> people = exchange(SessionOperations::people(*session), R"({"args":{},"id":#,"op":"people.list"})",
                                          R"({"people":[{"name":"Анна"},1,{"name":"Борис"}]})");
    ASSERT_EQ(people.size(), 2);
    EXPECT_EQ(people[1].name, "Борис");
    exchange(person(*session, "S"), R"({"args":{"speakerID":"S"},"id":#,"op":"person.get"})", "{}");
    exchange(moveTurns(*session, "M", "r1", {"t1", "t2"}, "S"),
             R"({"args":{"meetingID":"M","revision":"r1","toSpeakerID":"S","turnIDs":["t1","t2"]},"id":#,"op":"turns.move"})", "{}");
    EXPECT_EQ(exchange(moveTurnsToNewSpeaker(*session, "M", "r1", {"t1"}, std::nullopt),
                       R"({"args":{"meetingID":"M","name":null,"revision":"r1","turnIDs":["t1"]},"id":#,"op":"turns.moveToNew"})",
                       R"({"revision":"r2","speaker":{"id":"N"}})"),
              jsonObject(R"({"revision":"r2","speaker":{"id":"N"}})"));
    exchange(renameSpeaker(*session, "S", "Анна"), R"({"args":{"name":"Анна","speakerID":"S"},"id":#,"op":"speaker.rename"})", "{}");
    exchange(resolveOwner(*session, "M", "r2", std::nullopt),
             R"({"args":{"meetingID":"M","revision":"r2","speakerID":null},"id":#,"op":"meeting.resolveOwner"})", "{}");
}

TEST_F(CompanionSessionTest, ARefusalIsARemoteErrorAndSearchHasItsOwnLimit)
{
    open();
    QCoro::Task<> rename = SessionOperations::renameSpeaker(*session, "S", "x");
    readRequest();
    write(R"({"id":1,"err":{"code":"rejected","message":"это не имя человека"}})");
    try {
        runSync(std::move(rename));
        ADD_FAILURE() << "the refusal was taken for success";
    } catch (const CompanionError &e) {
        EXPECT_EQ(e, CompanionError::remote("rejected", "это не имя человека"));
        EXPECT_EQ(e.message(), "это не имя человека");
    }
    // A search is limited by its own time, not the default one.
    QCoro::Task<SessionOperations::SearchResult> search = SessionOperations::search(*session, "q", 1, 40ms);
    readRequest();
    EXPECT_THROW(runSync(std::move(search)), CompanionError);
    EXPECT_FALSE(session->isClosed());
}

TEST_F(CompanionSessionTest, AssistantOperationsSendExactArgumentsAndReadTheirReplies)
{
    open();
    using namespace AssistantOperations;
    EXPECT_EQ(exchange(assistantList(*session), R"({"args":{},"id":#,"op":"assistant.list"})",
                       R"({"conversations":[{"id":"C1"},"x",{"id":"C2"}]})")
                  .size(),
              2);
    EXPECT_TRUE(exchange(assistantList(*session), R"({"args":{},"id":#,"op":"assistant.list"})", R"({"conversations":5})").isEmpty());
    exchange(assistantGet(*session, "C1"), R"({"args":{"conversationID":"C1"},"id":#,"op":"assistant.get"})", "{}");
    // A new chat: no "conversationID" key at all.
    EXPECT_EQ(exchange(assistantAsk(*session, "Что решили?", std::nullopt, "", "R1"),
                       R"({"args":{"question":"Что решили?","requestID":"R1","scope":""},"id":#,"op":"assistant.ask"})",
                       R"({"conversationID":"C9","turnID":"T"})"),
              QStringLiteral("C9"));
    EXPECT_EQ(exchange(assistantAsk(*session, "И ещё?", QStringLiteral("C9"), "day:2026-12-17", "R2"),
                       R"({"args":{"conversationID":"C9","question":"И ещё?","requestID":"R2","scope":"day:2026-12-17"},"id":#,"op":"assistant.ask"})",
                       R"({"conversationID":9})"),
              std::nullopt);
    EXPECT_EQ(exchange(assistantDay(*session, "2026-12-17", true),
                       R"({"args":{"date":"2026-12-17","refresh":true},"id":#,"op":"assistant.day"})",
                       R"({"conversationID":"D","started":false})"),
              QStringLiteral("D"));
    exchange(assistantRetry(*session, "C1"), R"({"args":{"conversationID":"C1"},"id":#,"op":"assistant.retry"})", "[1]");
    exchange(assistantCancel(*session, "C1"), R"({"args":{"conversationID":"C1"},"id":#,"op":"assistant.cancel"})", "{}");
    exchange(assistantDelete(*session, "C1"), R"({"args":{"conversationID":"C1"},"id":#,"op":"assistant.delete"})", "{}");

    QCoro::Task<> refused = assistantRetry(*session, "C2");
    readRequest();
    write(R"({"id":10,"err":{"code":"busy","message":"В этой беседе уже готовится ответ — дождитесь его."}})");
    try {
        runSync(std::move(refused));
        ADD_FAILURE() << "the refusal was taken for success";
    } catch (const CompanionError &e) {
        EXPECT_EQ(e.remoteCode(), QStringLiteral("busy"));
        EXPECT_EQ(e.message(), "В этой беседе уже готовится ответ — дождитесь его.");
    }

    write(R"({"event":"assistant","conversationID":"C1","done":true})");
    write(R"({"event":"assistant","done":true})");
    EXPECT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_TRUE(assistantEvent(events[0]).has_value());
    EXPECT_FALSE(assistantEvent(events[1]).has_value());
}

TEST(HelloTest, AssistantReadyFollowsFeaturesAndTheModel)
{
    const struct {
        QList<QString> features;
        std::optional<bool> llm;
        std::optional<bool> ready;
    } cases[] = {
        {{}, true, std::nullopt},
        {{"search"}, std::nullopt, std::nullopt},
        {{"assistant"}, true, true},
        {{"search", "assistant"}, false, false},
        {{"assistant"}, std::nullopt, false},
    };
    for (const auto &c : cases) {
        Hello hello;
        hello.features = c.features;
        hello.llmConfigured = c.llm;
        EXPECT_EQ(hello.assistantReady(), c.ready) << c.features.join(',').toStdString();
    }
}

} // namespace
