#include "relay/RelayConstants.h"
#include "relay/RelayWire.h"

#include "crypto/Crypto.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace sayloom;
using namespace sayloom::RelayWire;

namespace {

Failure::Reason failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Failure &failure) {
        return failure.reason();
    }
    ADD_FAILURE() << "no failure";
    return Failure::Reason::malformed;
}

QByteArray frameOf(std::uint8_t kind, const QByteArray &body)
{
    QByteArray frame;
    frame.append(char(body.size() >> 8));
    frame.append(char(body.size()));
    frame.append(char(kind));
    return frame + body;
}

QByteArray extension(std::uint8_t type, const QByteArray &value)
{
    return QByteArray(1, char(type)) + char(value.size() >> 8) + char(value.size()) + value;
}

Auth authNamed(const QString &name)
{
    return Auth{0, name, 1, QByteArray(32, 'k'), QByteArray(64, 's'), {}};
}

} // namespace

TEST(RelayWire, TheProofConstantsHaveTheirFixedSizes)
{
    EXPECT_EQ(RelayConstants::exporterLabel, "sayloom relay proof v1");
    EXPECT_EQ(RelayConstants::exporterLabel.size(), 22);
    EXPECT_EQ(RelayConstants::macProofContext, "sayloom-mac-proof");
    EXPECT_EQ(RelayConstants::macProofContext.size(), 17);
    EXPECT_EQ(RelayConstants::relayIdentifierContext, "sayloom-relay-id");
    EXPECT_EQ(RelayConstants::relayIdentifierContext.size(), 16);
}

TEST(RelayWire, KnownEncodings)
{
    EXPECT_EQ(encode(Ping{1, {}}), QByteArray::fromHex("0008060000000000000001"));
    EXPECT_EQ(encode(Spliced{}), QByteArray::fromHex("000011"));
    EXPECT_EQ(encode(Pong{0x0102030405060708ULL, {Ext{0xF3, "ab"}}}),
              QByteArray::fromHex("000d07" "0102030405060708" "f30002" "6162"));
    EXPECT_EQ(encode(ErrorMessage{1, 30, {}}), QByteArray::fromHex("00047f0001001e"));
    EXPECT_EQ(encode(Bye{1, 600, {}}), QByteArray::fromHex("000408" "00010258"));
}

TEST(RelayWire, EveryMessageRoundTrips)
{
    const QByteArray token(16, 't');
    const Exts exts = {Ext{0xF0, {}}, Ext{0x42, "value"}};
    const Message messages[] = {
        Hello{1, QByteArray(32, 'n'), exts},
        Auth{0xAB00000000000000ULL, QStringLiteral("релей"), 1, QByteArray(32, 'k'), QByteArray(64, 's'), exts},
        Ready{QByteArray(16, 'r'), 15, 8, exts},
        Incoming{token, QByteArray(16, 'i'), 50000, "sl/1", QByteArray(16, 'T'), exts},
        Refuse{token, 4, exts},
        Ping{~0ULL, exts},
        Pong{0, exts},
        Bye{2, 10, exts},
        Accept{token, exts},
        Spliced{exts},
        Dial{7, QByteArray(16, 'r'), "", QByteArray(16, 'T'), exts},
        Connected{9, exts},
        ErrorMessage{65535, 65535, exts},
    };
    for (const Message &message : messages) {
        const QByteArray frame = encode(message);
        const DecodedFrame decoded = decodeFrame(frame);
        EXPECT_EQ(decoded.message, message) << int(kindOf(message));
        EXPECT_EQ(decoded.consumed, frame.size());
        EXPECT_EQ(std::uint8_t(frame[2]), std::uint8_t(kindOf(message)));
    }
}

TEST(RelayWire, RelayNamesOf64BytesPassAnd65Fail)
{
    const QByteArray name64 = encode(authNamed(QString(64, 'a')));
    EXPECT_EQ(std::get<Auth>(decodeFrame(name64).message).relayName, QString(64, 'a'));
    const QByteArray name65 = encode(authNamed(QString(65, 'a')));   // encodes
    EXPECT_EQ(failureOf([&] { decodeFrame(name65); }), Failure::Reason::malformed);
    // 32 two-byte letters are 64 bytes
    EXPECT_NO_THROW(decodeFrame(encode(authNamed(QString(32, QChar(0x0416))))));
    EXPECT_EQ(failureOf([&] { decodeFrame(encode(authNamed(QString()))); }), Failure::Reason::malformed);
    QByteArray invalidUtf8 = QByteArray::fromHex("0000000000000000" "02" "c328" "01" "0000" "0000");
    EXPECT_EQ(failureOf([&] { decodeBody(0x02, invalidUtf8); }), Failure::Reason::malformed);
}

TEST(RelayWire, DialTicketsAndServicesHaveLimits)
{
    EXPECT_NO_THROW(decodeFrame(encode(Dial{0, QByteArray(16, 'r'), "", QByteArray(16, 'T'), {}})));
    EXPECT_EQ(failureOf([&] { decodeFrame(encode(Dial{0, QByteArray(16, 'r'), "sl/1", "", {}})); }),
              Failure::Reason::malformed);
    EXPECT_NO_THROW(decodeFrame(encode(Dial{0, QByteArray(16, 'r'), QByteArray(64, 's'), QByteArray(64, 'T'), {}})));
    EXPECT_EQ(failureOf([&] { decodeFrame(encode(Dial{0, QByteArray(16, 'r'), QByteArray(65, 's'), "T", {}})); }),
              Failure::Reason::malformed);
    EXPECT_EQ(failureOf([&] { decodeFrame(encode(Dial{0, QByteArray(16, 'r'), "s", QByteArray(65, 'T'), {}})); }),
              Failure::Reason::malformed);
}

TEST(RelayWire, FixedFieldsOfTheWrongSizeCannotBeEncoded)
{
    EXPECT_EQ(failureOf([] { encode(Hello{1, QByteArray(31, 'n'), {}}); }), Failure::Reason::malformed);
    EXPECT_EQ(failureOf([] { encode(Accept{QByteArray(17, 't'), {}}); }), Failure::Reason::malformed);
    EXPECT_EQ(failureOf([] { encode(Ping{1, {Ext{0xF0, QByteArray(70000, 'x')}}}); }), Failure::Reason::malformed);
    EXPECT_EQ(failureOf([] { encode(Ping{1, {Ext{0xF0, QByteArray(60, 'x')}}}); }), Failure::Reason::tooLong);
    EXPECT_EQ(failureOf([] { encode(Auth{0, "r", 1, QByteArray(32, 'k'), QByteArray(9000, 's'), {}}); }),
              Failure::Reason::tooLong);
}

TEST(RelayWire, ExtensionRules)
{
    const QByteArray pingFields = QByteArray::fromHex("0000000000000001");
    EXPECT_EQ(failureOf([&] { decodeBody(0x06, pingFields + extension(0xF3, "a") + extension(0xF3, "b")); }),
              Failure::Reason::duplicateExt);
    QByteArray sixteen = QByteArray::fromHex("0000");   // error: code, retryAfter
    sixteen += QByteArray::fromHex("0000");
    for (int type = 0; type < 16; ++type)
        sixteen += extension(std::uint8_t(0xE0 + type), "");
    EXPECT_EQ(std::get<ErrorMessage>(*decodeBody(0x7F, sixteen)).exts.size(), 16);
    EXPECT_EQ(failureOf([&] { decodeBody(0x7F, sixteen + extension(0xF0, "")); }), Failure::Reason::tooManyExts);
    // the duplicate check comes first
    EXPECT_EQ(failureOf([&] { decodeBody(0x7F, sixteen + extension(0xE0, "")); }), Failure::Reason::duplicateExt);
    EXPECT_EQ(failureOf([&] { decodeBody(0x06, pingFields + QByteArray::fromHex("f0")); }), Failure::Reason::malformed);
    EXPECT_EQ(failureOf([&] { decodeBody(0x06, pingFields + QByteArray::fromHex("f00002aa")); }),
              Failure::Reason::malformed);
}

TEST(RelayWire, BodyLengthsAtTheirLimits)
{
    EXPECT_EQ(failureOf([] { decodeBody(0x03, QByteArray(19, 'r')); }), Failure::Reason::malformed);
    EXPECT_TRUE(std::get<Ready>(*decodeBody(0x03, QByteArray(20, 'r'))).exts.isEmpty());
    EXPECT_EQ(failureOf([] { decodeBody(0x06, QByteArray(9, '\0')); }), Failure::Reason::malformed);
    EXPECT_EQ(failureOf([] { decodeBody(0x01, QByteArray()); }), Failure::Reason::malformed);
    EXPECT_EQ(decodeBody(0x9A, QByteArray(10, 'x')), std::nullopt);
    EXPECT_EQ(decodeBody(0x80, QByteArray(1024, 'x')), std::nullopt);
    EXPECT_EQ(failureOf([] { decodeBody(0x80, QByteArray(1025, 'x')); }), Failure::Reason::tooLong);
    EXPECT_EQ(failureOf([] { decodeBody(0x09, QByteArray()); }), Failure::Reason::unknownCritical);
}

TEST(RelayWire, HeadersAreCheckedBeforeTheirBodies)
{
    struct Case {
        QByteArray header;
        std::optional<Failure::Reason> failure;
    };
    const Case cases[] = {
        {QByteArray::fromHex("200002"), std::nullopt},            // auth of 8192
        {QByteArray::fromHex("200102"), Failure::Reason::tooLong}, // auth of 8193
        {QByteArray::fromHex("000009"), Failure::Reason::unknownCritical},
        {QByteArray::fromHex("ffff09"), Failure::Reason::unknownCritical},
        {QByteArray::fromHex("040080"), std::nullopt},
        {QByteArray::fromHex("040180"), Failure::Reason::tooLong},
        {QByteArray::fromHex("004106"), Failure::Reason::tooLong}, // ping of 65
        {QByteArray::fromHex("0000"), Failure::Reason::malformed},
    };
    for (const Case &c : cases) {
        if (c.failure)
            EXPECT_EQ(failureOf([&] { parseHeader(c.header); }), *c.failure) << c.header.toHex().constData();
        else
            EXPECT_NO_THROW(parseHeader(c.header)) << c.header.toHex().constData();
    }
    const Header header = parseHeader(QByteArray::fromHex("0100" "04"));
    EXPECT_EQ(header.bodyLength, 256);
    EXPECT_EQ(header.kind, 0x04);
}

TEST(RelayWire, MaxBodiesPerKind)
{
    EXPECT_EQ(maxBody(0x01), 256);
    EXPECT_EQ(maxBody(0x02), 8192);
    EXPECT_EQ(maxBody(0x04), 512);
    EXPECT_EQ(maxBody(0x05), 64);
    EXPECT_EQ(maxBody(0x11), 64);
    EXPECT_EQ(maxBody(0x20), 256);
    EXPECT_EQ(maxBody(0x7F), 256);
    EXPECT_EQ(maxBody(0xF5), 1024);
    EXPECT_EQ(maxBody(0x09), 0);
    EXPECT_EQ(kindFromByte(0x12), std::nullopt);
    EXPECT_EQ(kindFromByte(0x21), Kind::connected);
}

TEST(RelayWire, DecodeFrameSkipsUpToEightUnknownOptionalFrames)
{
    const QByteArray unknown = frameOf(0xF5, "xyz");
    const QByteArray ping = encode(Ping{5, {}});
    QByteArray eight;
    for (int i = 0; i < 8; ++i)
        eight += unknown;
    const DecodedFrame decoded = decodeFrame(eight + ping + ping);
    EXPECT_EQ(decoded.message, Message(Ping{5, {}}));
    EXPECT_EQ(decoded.consumed, eight.size() + ping.size());
    EXPECT_EQ(failureOf([&] { decodeFrame(eight + unknown + ping); }), Failure::Reason::malformed);
    EXPECT_EQ(failureOf([&] { decodeFrame(QByteArray::fromHex("0008")); }), Failure::Reason::malformed);
    EXPECT_EQ(failureOf([&] { decodeFrame(ping.left(ping.size() - 1)); }), Failure::Reason::malformed);
    EXPECT_EQ(failureOf([&] { decodeFrame(unknown); }), Failure::Reason::malformed);
}

TEST(RelayWire, GreaseStaysInItsRange)
{
    QSet<int> types;
    for (int i = 0; i < 2000; ++i) {
        const Ext ext = greaseExt();
        EXPECT_GE(ext.type, 0xF0);
        EXPECT_LE(ext.value.size(), 8);
        types.insert(ext.type);
        const std::uint64_t features = greaseFeatures();
        EXPECT_EQ(features & 0x00FFFFFFFFFFFFFFULL, 0u);
    }
    EXPECT_EQ(types.size(), 16);
}

TEST(RelayWire, ProofInputAndRelayIdentifier)
{
    const QByteArray exporter(32, 'e');
    const QByteArray nonce(32, 'n');
    EXPECT_EQ(macProofInput(exporter, nonce, QStringLiteral("r1")), QByteArray("sayloom-mac-proof" + exporter + nonce + "r1"));
    const QByteArray key(32, 'k');
    const QByteArray id = relayID(1, key, QStringLiteral("r1"));
    EXPECT_EQ(id, Crypto::sha256(QByteArray("sayloom-relay-id" + QByteArray(1, '\1') + key + "r1")).left(16));
    EXPECT_NE(id, relayID(1, key, QStringLiteral("r2")));
    EXPECT_NE(id, relayID(2, key, QStringLiteral("r1")));
}
