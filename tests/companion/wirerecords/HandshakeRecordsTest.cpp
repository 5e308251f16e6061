#include "CompanionTestPeers.h"
#include "identity/Base64URL.h"
#include "records/HandshakeRecords.h"
#include "relay/RelayWire.h"
#include "wire/CompanionWire.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace sayloom;
using namespace sayloom::testing;

TEST(Hello, AnEmptyObjectGivesTheDefaults)
{
    const Hello hello = Hello::fromJSON(QJsonObject());
    EXPECT_EQ(hello.protocolVersion, 0);
    EXPECT_EQ(hello.macName, QStringLiteral("Компьютер"));
    EXPECT_TRUE(hello.features.isEmpty() && hello.addresses.isEmpty());
    EXPECT_EQ(hello.port, std::nullopt);
    EXPECT_FALSE(hello.viaRelay);
    EXPECT_EQ(hello.localUserID, std::nullopt);
    EXPECT_EQ(hello.llmConfigured, std::nullopt);
}

TEST(Hello, WireKeysAndTypes)
{
    EXPECT_FALSE(Hello::fromJSON(jsonObject(R"({"viaRelay":1})")).viaRelay);
    EXPECT_EQ(Hello::fromJSON(jsonObject(R"({"llm":{"configured":1}})")).llmConfigured, std::nullopt);
    EXPECT_EQ(Hello::fromJSON(jsonObject(R"({"llm":true})")).llmConfigured, std::nullopt);
    EXPECT_EQ(Hello::fromJSON(jsonObject(R"({"llm":{"configured":false,"backend":"api"}})")).llmConfigured, false);
    EXPECT_EQ(Hello::fromJSON(jsonObject(R"({"protocol":true})")).protocolVersion, 0);
    EXPECT_EQ(Hello::fromJSON(jsonObject(R"({"protocol":1.9})")).protocolVersion, 1);
    EXPECT_EQ(Hello::fromJSON(jsonObject(R"({"port":"8443"})")).port, std::nullopt);
    EXPECT_EQ(Hello::fromJSON(jsonObject(R"({"port":8443})")).port, 8443);
    EXPECT_EQ(Hello::fromJSON(jsonObject(R"({"macName":""})")).macName, "");
    EXPECT_EQ(Hello::fromJSON(jsonObject(R"({"macName":3})")).macName, QStringLiteral("Компьютер"));
    EXPECT_EQ(Hello::fromJSON(jsonObject(R"({"features":[1,"search"]})")).features, QList<QString>{"search"});
    EXPECT_EQ(Hello::fromJSON(jsonObject(R"({"protocolVersion":1})")).protocolVersion, 0);
}

TEST(UploadState, WireKeysAndDerivedStates)
{
    const UploadState misnamed = UploadState::fromJSON(jsonObject(R"({"id":"U","state":"done"})"));
    EXPECT_EQ(misnamed.id, "");
    EXPECT_FALSE(misnamed.isDone());
    const UploadState done = UploadState::fromJSON(jsonObject(R"({"uploadID":"U","state":"done","meetingID":"M"})"));
    EXPECT_EQ(done.id, "U");
    EXPECT_TRUE(done.isDone());
    EXPECT_FALSE(UploadState::fromJSON(jsonObject(R"({"state":"Done","meetingID":"M"})")).isDone());
    EXPECT_TRUE(UploadState::fromJSON(jsonObject(R"({"state":"failed"})")).isFailed());
    EXPECT_FALSE(UploadState::fromJSON(jsonObject(R"({"state":"FAILED"})")).isFailed());
    EXPECT_EQ(UploadState::fromJSON(jsonObject(R"({"received":"10"})")).received, 0);
    EXPECT_EQ(UploadState::fromJSON(jsonObject(R"({"size":3.7})")).size, 3);
    EXPECT_EQ(UploadState::fromJSON(jsonObject(R"({"size":4294967296000})")).size, 4294967296000LL);
    EXPECT_EQ(UploadState::fromJSON(jsonObject(R"({"size":1e19})")).size, 0);
}

TEST(RelayAccess, DefaultsAndEntries)
{
    const RelayAccess empty = RelayAccess::fromJSON(QJsonObject());
    EXPECT_TRUE(empty.ticket.isEmpty() && empty.relayKey.isEmpty());
    EXPECT_EQ(empty.alg, 1);
    EXPECT_TRUE(empty.relays.isEmpty());

    const RelayAccess access = RelayAccess::fromJSON(jsonObject(
        R"({"relays":[5,{"name":"r1"},{"name":"r2","hosts":["h",1],"port":false,"pins":["p"]},{"port":8443.9}]})"));
    ASSERT_EQ(access.relays.size(), 3);
    EXPECT_EQ(access.relays[0], (RelayEntry{"r1", {}, 443, {}}));
    EXPECT_EQ(access.relays[1], (RelayEntry{"r2", {"h"}, 443, {"p"}}));
    EXPECT_EQ(access.relays[2].port, 8443);
}

TEST(RelayAccess, RelayIdentifierAndTicket)
{
    RelayAccess access;
    const QByteArray key(32, 'k');
    access.relayKey = Base64URL::encode(key);
    EXPECT_EQ(access.relayID("r1"), RelayWire::relayID(1, key, "r1"));
    EXPECT_NE(access.relayID("r1"), access.relayID("r2"));
    access.alg = 300;
    EXPECT_EQ(access.relayID("r1"), RelayWire::relayID(255, key, "r1"));
    access.alg = -1;
    EXPECT_EQ(access.relayID("r1"), RelayWire::relayID(0, key, "r1"));
    access.relayKey = Base64URL::encode(QByteArray(31, 'k'));
    EXPECT_EQ(access.relayID("r1"), std::nullopt);
    access.relayKey = "not base64!";
    EXPECT_EQ(access.relayID("r1"), std::nullopt);
    access.ticket = Base64URL::encode(QByteArray(16, 't'));
    EXPECT_EQ(access.ticketData(), QByteArray(16, 't'));
    access.ticket = "==";
    EXPECT_TRUE(access.ticketData().isEmpty());
}

TEST(HandshakeRecords, StoredFormsRoundTripAndAreStrict)
{
    UploadState upload{"U", "receiving", 10, 20, std::nullopt, QStringLiteral("Файл отправляется заново."), std::nullopt};
    EXPECT_EQ(UploadState::fromStoredJson(upload.toJson()), upload);
    EXPECT_FALSE(upload.toJson().contains("meetingID"));
    EXPECT_TRUE(upload.toJson().contains("id"));

    Hello hello;
    hello.protocolVersion = 1;
    hello.features = {"meetings", "assistant"};
    hello.port = 8443;
    hello.llmConfigured = true;
    EXPECT_EQ(Hello::fromStoredJson(hello.toJson()), hello);
    EXPECT_EQ(hello.toJson().value("llmConfigured"), QJsonValue(true));
    QJsonObject noFeatures = hello.toJson();
    noFeatures.remove("features");
    EXPECT_EQ(Hello::fromStoredJson(noFeatures), std::nullopt);

    RelayAccess access{"t", "k", 1, {RelayEntry{"r", {"h"}, 443, {"p"}}}};
    MacRecord record{"fp", QStringLiteral("Компьютер"), {"10.0.0.2"}, 8443, std::nullopt};
    EXPECT_FALSE(record.toJson().contains("relay"));
    EXPECT_EQ(MacRecord::fromStoredJson(record.toJson()), record);
    record.relay = access;
    EXPECT_EQ(MacRecord::fromStoredJson(record.toJson()), record);
    QJsonObject noPort = record.toJson();
    noPort.remove("port");
    EXPECT_EQ(MacRecord::fromStoredJson(noPort), std::nullopt);
    QJsonObject badRelay = record.toJson();
    QJsonObject relay = badRelay["relay"].toObject();
    relay.remove("alg");
    badRelay["relay"] = relay;
    EXPECT_EQ(MacRecord::fromStoredJson(badRelay), std::nullopt);
    QJsonObject badEntry = access.toJson();
    badEntry["relays"] = QJsonArray{QJsonObject{{"name", "r"}}};
    EXPECT_EQ(RelayAccess::fromStoredJson(badEntry), std::nullopt);
}
