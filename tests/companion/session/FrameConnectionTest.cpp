#include "CompanionFailures.h"
#include "CompanionTestPeers.h"
#include "TestSupport.h"

#include "wire/CompanionError.h"
#include "wire/CompanionWire.h"
#include "wire/FrameConnection.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

std::optional<CompanionError::Kind> companionKind(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CompanionError &e) {
        return e.kind();
    } catch (...) {
    }
    return std::nullopt;
}

bool endedAsClosed(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CompanionWire::ReadError &e) {
        return e.reason() == CompanionWire::ReadError::Reason::closed;
    } catch (const StreamClosed &) {
        return true;
    } catch (...) {
    }
    return false;
}

TEST(CompanionErrorTest, TextsAreFixedPerKind)
{
    const struct {
        CompanionError error;
        const char *text;
    } cases[] = {
        {CompanionError::remote("busy", ""), "busy"},
        {CompanionError::remote("busy", "Запись занята"), "Запись занята"},
        {CompanionError::remote("", ""), ""},
        {CompanionError::relayRefused(1, 30), "компьютер не на связи через relay"},
        {CompanionError::relayRefused(4, 0), "relay отказал (4)"},
        {CompanionError::relayRefused(65535, 0), "relay отказал (65535)"},
        {CompanionError::relayRefused(0, 0), "relay отказал (0)"},
        {CompanionError(CompanionError::Kind::pinRefused), "по этому адресу отвечает другой компьютер"},
        {CompanionError(CompanionError::Kind::timeout), "компьютер не ответил"},
        {CompanionError(CompanionError::Kind::closed), "соединение закрыто"},
        {CompanionError(CompanionError::Kind::malformed), "непонятный ответ компьютера"},
        {CompanionError(CompanionError::Kind::noRoute), "у компьютера нет адресов"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.error.message(), QString::fromUtf8(c.text));
}

TEST(CompanionErrorTest, EqualityComparesKindAndPayload)
{
    EXPECT_EQ(CompanionError::relayRefused(1, 5), CompanionError::relayRefused(1, 5));
    EXPECT_NE(CompanionError::relayRefused(1, 5), CompanionError::relayRefused(1, 6));
    EXPECT_NE(CompanionError::remote("a", "b"), CompanionError::remote("a", "c"));
    EXPECT_NE(CompanionError::remote("", ""), CompanionError(CompanionError::Kind::closed));
    EXPECT_EQ(CompanionError(CompanionError::Kind::timeout), CompanionError(CompanionError::Kind::timeout));
    EXPECT_EQ(CompanionError::remote("busy", "x").remoteCode(), QStringLiteral("busy"));
    EXPECT_EQ(CompanionError(CompanionError::Kind::closed).remoteCode(), std::nullopt);
    EXPECT_EQ(CompanionError::relayRefused(1, 0).remoteCode(), std::nullopt);
}

class FrameConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoopbackConnection pair = runSync(connectCompanionOnLoopback(CompanionWire::sessionALPN));
        ASSERT_TRUE(pair.established());
        peer = std::move(pair.server);
        connection = std::make_shared<FrameConnection>(std::move(pair.client), QStringLiteral("relay-a"),
                                                       [this] { ++tunnelStops; });
    }

    std::unique_ptr<TlsStream> peer;
    std::shared_ptr<FrameConnection> connection;
    std::atomic<int> tunnelStops{0};
};

TEST_F(FrameConnectionTest, JsonGoesBothWaysAndANonObjectIsMalformedWithoutLosingStep)
{
    runSync(connection->sendJSON(jsonObject(R"({"op":"ping","args":{"a":"x/y"}})")));
    EXPECT_EQ(runSync(CompanionWire::receive(*peer, CompanionWire::maxFrame)),
              QByteArray(R"({"args":{"a":"x/y"},"op":"ping"})"));

    runSync(CompanionWire::send(*peer, "[1]"));
    runSync(CompanionWire::send(*peer, "not json"));
    runSync(CompanionWire::send(*peer, R"({"id":1})"));
    EXPECT_EQ(companionKind(failureOf(connection->receiveJSON(CompanionWire::maxFrame))),
              CompanionError::Kind::malformed);
    EXPECT_EQ(companionKind(failureOf(connection->receiveJSON(CompanionWire::maxFrame))),
              CompanionError::Kind::malformed);
    EXPECT_EQ(runSync(connection->receiveJSON(CompanionWire::maxFrame)), jsonObject(R"({"id":1})"));
    EXPECT_EQ(connection->relay(), QStringLiteral("relay-a"));
}

TEST_F(FrameConnectionTest, CancelEndsAPendingReceiveAndTheTunnelOnce)
{
    QCoro::Task<QByteArray> pending = connection->receive(CompanionWire::maxFrame);
    connection->cancel();
    connection->cancel();
    EXPECT_TRUE(endedAsClosed(failureOf(std::move(pending))));
    EXPECT_EQ(tunnelStops.load(), 1);
    EXPECT_TRUE(connection->isCancelled());
    // The peer sees the end, and nothing more goes out.
    EXPECT_TRUE(endedAsClosed(failureOf(CompanionWire::receive(*peer, 10))));
    EXPECT_NE(failureOf(connection->send("late")), nullptr);
}

TEST_F(FrameConnectionTest, CancelFromManyThreadsAtOnceTearsDownOnce)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([this] { connection->cancel(); });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(tunnelStops.load(), 1);
    // The stream is closed on its own thread.
    EXPECT_TRUE(endedAsClosed(failureOf(CompanionWire::receive(*peer, 10))));
    EXPECT_TRUE(connection->stream().isFinished());
}

TEST_F(FrameConnectionTest, LettingGoOfTheLastOwnerCancels)
{
    connection.reset();
    EXPECT_EQ(tunnelStops.load(), 1);
    EXPECT_TRUE(endedAsClosed(failureOf(CompanionWire::receive(*peer, 10))));
}

TEST_F(FrameConnectionTest, LettingGoOnAnotherThreadClosesOnTheStreamsThread)
{
    std::thread([owner = std::move(connection)]() mutable { owner.reset(); }).join();
    EXPECT_EQ(tunnelStops.load(), 1);
    EXPECT_TRUE(endedAsClosed(failureOf(CompanionWire::receive(*peer, 10))));
}

TEST(FrameConnectionDirectTest, ADirectConnectionHasNoRelayAndCancelsOnlyTheStream)
{
    LoopbackConnection pair = runSync(connectCompanionOnLoopback(CompanionWire::blobALPN));
    ASSERT_TRUE(pair.established());
    FrameConnection connection(std::move(pair.client));
    EXPECT_EQ(connection.relay(), std::nullopt);
    connection.cancel();
    EXPECT_TRUE(endedAsClosed(failureOf(CompanionWire::receive(*pair.server, 10))));
}

} // namespace
