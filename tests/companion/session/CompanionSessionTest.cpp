#include "CompanionTestPeers.h"
#include "TestSupport.h"

#include "session/CompanionSession.h"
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
    try {
        runSync(std::move(task));
    } catch (const CompanionError &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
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

    std::unique_ptr<TlsStream> peer;
    std::shared_ptr<CompanionSession> session;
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

} // namespace
