#include "CompanionTestPeers.h"
#include "TestSupport.h"

#include "tls/CompanionTLS.h"
#include "wire/CompanionWire.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

// A session connection on loopback: the phone writes frames by hand, the computer reads them.
class FramesOverTlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = runSync(connectCompanionOnLoopback(CompanionWire::sessionALPN));
        ASSERT_TRUE(connection.established());
    }

    TlsStream &writer() { return *connection.client; }
    TlsStream &reader() { return *connection.server; }

    void deliver(const QByteArray &bytes) { deliverAlone(writer(), reader(), bytes); }

    CompanionWire::ReadError::Reason readErrorOf(QCoro::Task<QByteArray> task)
    {
        try {
            runSync(std::move(task));
        } catch (const CompanionWire::ReadError &error) {
            return error.reason();
        }
        ADD_FAILURE() << "the read did not fail";
        return CompanionWire::ReadError::Reason::closed;
    }

    LoopbackConnection connection;
};

QByteArray header(std::uint32_t length)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char(length >> shift));
    return bytes;
}

} // namespace

TEST_F(FramesOverTlsTest, APayloadOfExactlyTheLimitIsRead)
{
    const QByteArray payload(1000, 'p');
    runSync(CompanionWire::send(writer(), payload));
    EXPECT_EQ(runSync(CompanionWire::receive(reader(), 1000)), payload);
}

TEST_F(FramesOverTlsTest, OneByteOverTheLimitIsTooLargeAndClosesTheStream)
{
    runSync(CompanionWire::send(writer(), QByteArray(1001, 'p')));
    runSync(CompanionWire::send(writer(), "next"));
    EXPECT_EQ(readErrorOf(CompanionWire::receive(reader(), 1000)), CompanionWire::ReadError::Reason::tooLarge);
    // The body was never read: the stream is closed rather than left out of step.
    EXPECT_TRUE(reader().isFinished());
    EXPECT_EQ(readErrorOf(CompanionWire::receive(reader(), 1000)), CompanionWire::ReadError::Reason::closed);
    // The peer sees the end.
    EXPECT_EQ(readErrorOf(CompanionWire::receive(writer(), 10)), CompanionWire::ReadError::Reason::closed);
}

TEST_F(FramesOverTlsTest, AZeroLengthFrameIsAnEmptyPayload)
{
    runSync(CompanionWire::send(writer(), QByteArray()));
    const QByteArray payload = runSync(CompanionWire::receive(reader(), CompanionWire::maxFrame));
    EXPECT_TRUE(payload.isEmpty());
    EXPECT_EQ(CompanionWire::decodeJSON(payload), std::nullopt);
}

TEST_F(FramesOverTlsTest, AHeaderSplitTwoAndTwoIsOneHeader)
{
    QCoro::Task<QByteArray> read = CompanionWire::receive(reader(), CompanionWire::maxFrame);
    const QByteArray frame = CompanionWire::frame("split header");
    deliver(frame.left(2));
    deliver(frame.mid(2, 2));
    deliver(frame.mid(4));
    EXPECT_EQ(runSync(std::move(read)), "split header");
}

TEST_F(FramesOverTlsTest, ABodyInManyPiecesIsAssembledInOrder)
{
    QByteArray body;
    for (int i = 0; i < 300; ++i)
        body.append(char(i));
    QCoro::Task<QByteArray> read = CompanionWire::receive(reader(), CompanionWire::maxFrame);
    deliver(header(std::uint32_t(body.size())));
    for (qsizetype at = 0; at < body.size(); at += 7)
        deliver(body.mid(at, 7));
    EXPECT_EQ(runSync(std::move(read)), body);
}

TEST_F(FramesOverTlsTest, ClosingMidHeaderIsClosed)
{
    QCoro::Task<QByteArray> read = CompanionWire::receive(reader(), CompanionWire::maxFrame);
    deliver(header(10).left(2));
    writer().close();
    EXPECT_EQ(readErrorOf(std::move(read)), CompanionWire::ReadError::Reason::closed);
}

TEST_F(FramesOverTlsTest, ClosingMidBodyIsClosed)
{
    QCoro::Task<QByteArray> read = CompanionWire::receive(reader(), CompanionWire::maxFrame);
    deliver(header(10) + "123456");
    writer().close();
    EXPECT_EQ(readErrorOf(std::move(read)), CompanionWire::ReadError::Reason::closed);
}

TEST_F(FramesOverTlsTest, BackToBackFramesAreReadOneByOne)
{
    writer().write(CompanionWire::frame("first") + CompanionWire::frame("") + CompanionWire::frame("third"));
    EXPECT_EQ(runSync(CompanionWire::receive(reader(), 100)), "first");
    EXPECT_EQ(runSync(CompanionWire::receive(reader(), 100)), "");
    EXPECT_EQ(runSync(CompanionWire::receive(reader(), 100)), "third");
}

TEST_F(FramesOverTlsTest, LargeFramesFromConcurrentWritersNeverInterleave)
{
    const QByteArray a(3 * 1024 * 1024, 'a');
    const QByteArray b(2 * 1024 * 1024, 'b');
    QCoro::Task<> first = CompanionWire::send(writer(), a);
    QCoro::Task<> second = CompanionWire::send(writer(), b);
    EXPECT_EQ(runSync(CompanionWire::receive(reader(), CompanionWire::maxFrame)), a);
    EXPECT_EQ(runSync(CompanionWire::receive(reader(), CompanionWire::maxFrame)), b);
    runSync(std::move(first));
    runSync(std::move(second));
}

TEST_F(FramesOverTlsTest, JsonMessagesCrossIntact)
{
    const QJsonObject request{{"op", "hello"}, {"id", 1}, {"args", QJsonObject{{"name", QStringLiteral("Телефон")}}}};
    runSync(CompanionWire::send(writer(), CompanionWire::encodeJSON(request)));
    EXPECT_EQ(CompanionWire::decodeJSON(runSync(CompanionWire::receive(reader(), CompanionWire::maxFrame))), request);
}

namespace {

TEST_F(FramesOverTlsTest, AWriterWaitingOnABacklogLearnsOfAPeerThatWentAway)
{
    // The reader takes nothing, so the writer's backlog grows until it waits; then the reader
    // goes away with unread bytes, which resets the connection.
    std::exception_ptr failure;
    bool ended = false;
    auto writeMuch = [](TlsStream *stream, std::exception_ptr *failure, bool *ended) -> QCoro::Task<> {
        try {
            for (int i = 0; i < 64; ++i) {
                const QByteArray piece(1024 * 1024, 'w');
                co_await CompanionWire::send(*stream, piece);
            }
        } catch (...) {
            *failure = std::current_exception();
        }
        *ended = true;
    };
    QCoro::Task<> writing = writeMuch(&writer(), &failure, &ended);
    ASSERT_TRUE(waitUntil([&] { return writer().bytesToWrite() > 0 || ended; }));
    connection.server.reset();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(failure);
    // A later write fails at once instead of vanishing.
    EXPECT_ANY_THROW(runSync(CompanionWire::send(writer(), "late")));
}

} // namespace
