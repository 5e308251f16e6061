#include "MutationFuzzer.h"

#include "CompanionTestPeers.h"
#include "TestSupport.h"

#include "relay/RelayFrames.h"
#include "tls/CompanionTLS.h"
#include "wire/CompanionWire.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

// One connection on loopback whose writer sends a byte stream in random pieces, each piece let
// through the reader's TLS layer before the next one leaves.
class ChunkedConnection {
public:
    ChunkedConnection() : m_connection(runSync(connectCompanionOnLoopback(CompanionWire::blobALPN))) {}

    TlsStream &reader() { return *m_connection.server; }

    void sendInPieces(const QByteArray &bytes, std::mt19937_64 &random)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype piece = std::min<qsizetype>(bytes.size() - at, qsizetype(1 + random() % 9));
            deliverAlone(*m_connection.client, reader(), bytes.mid(at, piece));
            at += piece;
        }
    }
    void closeWriter() { m_connection.client->close(); }

private:
    LoopbackConnection m_connection;
};

struct FrameOutcome {
    QList<QByteArray> payloads;
    bool tooLarge = false;
    bool closed = false;
};

QCoro::Task<FrameOutcome> readFrames(TlsStream &stream, qint64 limit)
{
    FrameOutcome outcome;
    for (;;) {
        try {
            outcome.payloads.append(co_await CompanionWire::receive(stream, limit));
        } catch (const CompanionWire::ReadError &error) {
            (error.reason() == CompanionWire::ReadError::Reason::tooLarge ? outcome.tooLarge : outcome.closed) = true;
            co_return outcome;
        }
    }
}

// What a correct reader makes of a byte stream: the whole frames up to the first one over the
// limit, then tooLarge, or the end.
FrameOutcome expectedFrames(const QByteArray &bytes, qint64 limit)
{
    FrameOutcome outcome;
    qsizetype at = 0;
    while (bytes.size() - at >= 4) {
        const std::uint32_t length = *CompanionWire::parseLength(bytes.mid(at, 4));
        if (qint64(length) > limit) {
            outcome.tooLarge = true;
            return outcome;
        }
        if (bytes.size() - at - 4 < qint64(length))
            break;
        outcome.payloads.append(bytes.mid(at + 4, length));
        at += 4 + length;
    }
    outcome.closed = true;
    return outcome;
}

} // namespace

TEST(FrameReaderFuzz, FramesArrivingInRandomPiecesAreReadExactly)
{
    constexpr qint64 limit = 64;
    QList<QByteArray> seeds;
    seeds.append(CompanionWire::frame("first") + CompanionWire::frame("") + CompanionWire::frame(QByteArray(64, 'x')));
    seeds.append(CompanionWire::frame(QByteArray(65, 'y')) + CompanionWire::frame("never"));
    seeds.append(QByteArray::fromHex("ffffffff") + QByteArray(10, 'z'));
    seeds.append(CompanionWire::frame("cut").left(5));
    MutationFuzzer fuzzer(seeds);
    // Each round is a loopback connection of its own.
    const int rounds = MutationFuzzer::iterations(120, "SAYLOOM_FUZZ_CONNECTIONS");
    fuzzer.run(
        [&fuzzer](const QByteArray &input) {
            ChunkedConnection connection;
            QCoro::Task<FrameOutcome> reading = readFrames(connection.reader(), limit);
            connection.sendInPieces(input, fuzzer.random());
            connection.closeWriter();
            const FrameOutcome outcome = runSync(std::move(reading));
            const FrameOutcome expected = expectedFrames(input, limit);
            ASSERT_EQ(outcome.payloads, expected.payloads) << input.toHex().constData();
            ASSERT_EQ(outcome.tooLarge, expected.tooLarge) << input.toHex().constData();
        },
        rounds);
}

TEST(FrameReaderFuzz, RelayFramesArrivingInRandomPieces)
{
    QList<QByteArray> seeds;
    seeds.append(RelayWire::encode(RelayWire::Ping{1, {}}) + QByteArray::fromHex("0002f5abcd")
                 + RelayWire::encode(RelayWire::Hello{1, QByteArray(32, 'n'), {}}));
    seeds.append(QByteArray::fromHex("000009") + RelayWire::encode(RelayWire::Spliced{}));
    MutationFuzzer fuzzer(seeds);
    const int rounds = MutationFuzzer::iterations(80, "SAYLOOM_FUZZ_CONNECTIONS");
    fuzzer.run(
        [&fuzzer](const QByteArray &input) {
            ChunkedConnection connection;
            const auto readAll = [](TlsStream &stream) -> QCoro::Task<QList<RelayWire::Message>> {
                QList<RelayWire::Message> messages;
                for (;;) {
                    try {
                        messages.append(co_await RelayFrames::read(stream));
                    } catch (const Error &) {
                        co_return messages;
                    }
                }
            };
            QCoro::Task<QList<RelayWire::Message>> reading = readAll(connection.reader());
            connection.sendInPieces(input, fuzzer.random());
            connection.closeWriter();
            const QList<RelayWire::Message> messages = runSync(std::move(reading));
            // The same bytes decoded from one buffer give the same messages, in order.
            QList<RelayWire::Message> expected;
            qsizetype at = 0;
            try {
                while (at < input.size()) {
                    const RelayWire::DecodedFrame frame = RelayWire::decodeFrame(input.mid(at));
                    expected.append(frame.message);
                    at += frame.consumed;
                }
            } catch (const RelayWire::Failure &) {
            }
            ASSERT_EQ(messages, expected) << input.toHex().constData();
        },
        rounds);
}
