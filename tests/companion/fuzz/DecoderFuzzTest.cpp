#include "MutationFuzzer.h"

#include "identity/Base64URL.h"
#include "identity/PairingLink.h"
#include "records/ArchiveRecords.h"
#include "records/AssistantRecords.h"
#include "records/HandshakeRecords.h"
#include "relay/RelayEntry.h"
#include "relay/RelayWire.h"
#include "wire/CompanionWire.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

const int iterations = MutationFuzzer::iterations(4000);

// Every reader of the kit that takes a JSON object; none may fail or crash.
void readAllRecords(const QJsonObject &object)
{
    Person::fromJSON(object).initials();
    MeetingBrief::fromJSON(object);
    Turn::fromJSON(object);
    const MeetingDetail detail = MeetingDetail::fromJSON(object);
    SpeechLayout::build(detail.turns, detail.participants());
    SearchHit::fromJSON(object);
    PersonDetail::fromJSON(object);
    SpeechLayout::fromJSON(object);
    LiveRecording::fromJSON(object);
    MeetingPage::fromJSON(object);
    UploadState::fromJSON(object);
    Hello::fromJSON(object);
    RelayAccess::fromJSON(object).relayID(QStringLiteral("r"));
    ChatBrief::fromJSON(object);
    ChatDetail::fromJSON(object);
    AssistantEvent::fromJSON(object);
    MeetingDetail::fromStoredJson(object);
    MacRecord::fromStoredJson(object);
    ChatDetail::fromStoredJson(object);
    SpeechLayout::fromStoredJson(object);
}

long maxResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(DecoderFuzz, DecodeJSONAndEveryRecordReader)
{
    MutationFuzzer fuzzer({
        R"({"args":{},"id":1,"op":"x"})",
        R"({"id":"M","title":"T","participants":[{"id":"A","isNamed":true,"colorIndex":3.9}],"utterances":[{"id":"u","speakerID":"A","start":0,"end":2.5}],"startedAt":1700000000})",
        R"({"speakers":["a","b"],"shares":[0.5,true],"named":[1,false],"colors":[1.7,-2]})",
        R"({"protocol":1,"macName":"Компьютер","features":["meetings","assistant"],"llm":{"configured":true},"port":8443})",
        R"({"ticket":"dHRydA","relayKey":"a2trA","alg":300,"relays":[{"name":"r","hosts":["h"],"port":443,"pins":["x"]},5]})",
        R"({"conversationID":"C","done":true,"turns":[{"role":"user","signature":{"source":"API","digest":true},"sources":[{"title":"X"}]}],"day":{"meetingCount":2.9}})",
        R"({"uploadID":"U","state":"done","received":9223372036854775807,"size":1e300,"meetingID":"M"})",
        R"({"brief":{"id":"b"},"turns":[],"summary":"","revision":""})",
        "[1]",
        "{}",
    });
    int objects = 0;
    const int tried = fuzzer.run(
        [&objects](const QByteArray &input) {
            const std::optional<QJsonObject> object = CompanionWire::decodeJSON(input);
            if (!object)
                return;
            ++objects;
            readAllRecords(*object);
            const QByteArray encoded = CompanionWire::encodeJSON(*object);
            if (encoded != "{}") {
                ASSERT_EQ(CompanionWire::decodeJSON(encoded), object) << input.toHex().constData();
            }
        },
        iterations);
    EXPECT_GT(objects, tried / 20) << "seed " << fuzzer.seed();
}

TEST(DecoderFuzz, RelayWireDecodeFrame)
{
    QList<QByteArray> seeds;
    const RelayWire::Message messages[] = {
        RelayWire::Hello{1, QByteArray(32, 'n'), {RelayWire::Ext{0xF1, "ab"}}},
        RelayWire::Auth{0, QStringLiteral("релей"), 1, QByteArray(32, 'k'), QByteArray(64, 's'), {}},
        RelayWire::Ready{QByteArray(16, 'r'), 15, 8, {}},
        RelayWire::Incoming{QByteArray(16, 't'), QByteArray(16, 'i'), 1, "sl/1", "T", {}},
        RelayWire::Dial{0, QByteArray(16, 'r'), "", QByteArray(16, 'T'), {RelayWire::Ext{0xF0, ""}}},
        RelayWire::Ping{1, {}},
        RelayWire::Spliced{},
        RelayWire::ErrorMessage{1, 2, {}},
    };
    for (const RelayWire::Message &message : messages)
        seeds.append(RelayWire::encode(message));
    seeds.append(QByteArray::fromHex("0003f5616263") + RelayWire::encode(RelayWire::Pong{2, {}}));
    MutationFuzzer fuzzer(seeds);
    int decoded = 0;
    fuzzer.run(
        [&decoded](const QByteArray &input) {
            try {
                const RelayWire::DecodedFrame frame = RelayWire::decodeFrame(input);
                ASSERT_LE(frame.consumed, input.size());
                ++decoded;
                // What decodes encodes back to a frame that decodes to the same message.
                QByteArray again;
                try {
                    again = RelayWire::encode(frame.message);
                } catch (const RelayWire::Failure &) {
                    return;
                }
                ASSERT_EQ(RelayWire::decodeFrame(again).message, frame.message) << input.toHex().constData();
            } catch (const RelayWire::Failure &) {
            }
            if (input.size() >= 1) {
                try {
                    RelayWire::decodeBody(std::uint8_t(input[0]), input.mid(1));
                } catch (const RelayWire::Failure &) {
                }
            }
        },
        iterations);
    EXPECT_GT(decoded, 0) << "seed " << fuzzer.seed();
}

TEST(DecoderFuzz, PairingLinkParse)
{
    CompanionWire::PairingLink link;
    link.fingerprint = QByteArray(32, '\xFB');
    link.secret = QByteArray(32, '\x01');
    link.addresses = {"10.0.0.2", "fe80::1"};
    link.port = 8443;
    link.macName = QStringLiteral("Рабочий & компьютер");
    MutationFuzzer fuzzer({link.link().toUtf8(), " sayloom://pair?v=1&n=A&n\n", "sayloom://u@pair:9/x?v=1#f"});
    int parsed = 0;
    fuzzer.run(
        [&parsed](const QByteArray &input) {
            const std::optional<CompanionWire::PairingLink> result =
                CompanionWire::PairingLink::parse(QString::fromUtf8(input));
            if (!result)
                return;
            ++parsed;
            ASSERT_EQ(result->fingerprint.size(), 32);
            ASSERT_EQ(result->secret.size(), 32);
            ASSERT_GE(result->port, 1);
            ASSERT_EQ(CompanionWire::PairingLink::parse(result->link()), result) << input.toHex().constData();
        },
        iterations);
    EXPECT_GT(parsed, 0) << "seed " << fuzzer.seed();
}

TEST(DecoderFuzz, RelayEntryParse)
{
    const QString pin = Base64URL::encode(QByteArray(32, '\x07'));
    MutationFuzzer fuzzer({(QStringLiteral("r1@[192.0.2.7],[::1]:443#") + pin).toUtf8(),
                           (QStringLiteral(" релей@h.example:+8443#%1,%1\t").arg(pin)).toUtf8()});
    int parsed = 0;
    fuzzer.run(
        [&parsed](const QByteArray &input) {
            const std::optional<RelayEntry> entry = RelayEntry::parse(QString::fromUtf8(input));
            if (!entry)
                return;
            ++parsed;
            ASSERT_GE(entry->port, 1);
            ASSERT_LE(entry->port, 65535);
            ASSERT_GE(entry->name.toUtf8().size(), 1);
            ASSERT_LE(entry->name.toUtf8().size(), 64);
            ASSERT_EQ(entry->pinData().size(), entry->pins.size());
            ASSERT_FALSE(entry->hosts.isEmpty());
        },
        iterations);
    EXPECT_GT(parsed, 0) << "seed " << fuzzer.seed();
}

TEST(DecoderFuzz, Base64URLDecode)
{
    MutationFuzzer fuzzer({"-_8", "YWJj", Base64URL::encode(QByteArray(32, '\xAB')).toLatin1(), "AA", ""});
    int decoded = 0;
    fuzzer.run(
        [&decoded](const QByteArray &input) {
            const QString text = QString::fromUtf8(input);
            const std::optional<QByteArray> bytes = Base64URL::decode(text);
            if (!bytes)
                return;
            ++decoded;
            ASSERT_EQ(Base64URL::encode(*bytes), text);
        },
        iterations);
    EXPECT_GT(decoded, 0) << "seed " << fuzzer.seed();
    EXPECT_LT(maxResidentKilobytes(), 1024 * 1024);
}
