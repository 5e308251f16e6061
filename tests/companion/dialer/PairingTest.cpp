#include "CompanionFailures.h"
#include "CompanionTestPeers.h"
#include "StubComputer.h"
#include "TestSupport.h"

#include "dialer/CompanionDialer.h"
#include "identity/Base64URL.h"
#include "wire/CompanionError.h"
#include "wire/CompanionWire.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace std::chrono_literals;

namespace {

class PairingTest : public ::testing::Test {
protected:
    void SetUp() override { descriptorsBefore = openDescriptorCount(); }
    void expectNothingLeftOpen()
    {
        EXPECT_TRUE(waitUntil([this] { return openDescriptorCount() <= descriptorsBefore; }))
            << openDescriptorCount() << " descriptors, " << descriptorsBefore << " before";
    }
    QCoro::Task<MacRecord> pair(CompanionWire::PairingLink link)
    {
        return CompanionDialer::pair(std::move(link), phone, "Телефон Анны", "Pixel 8", {}, limits);
    }

    int descriptorsBefore = 0;
    RemoteIdentity phone = newIdentity();
    CompanionDialer::Limits limits;
};

TEST_F(PairingTest, TheSecretNameAndModelGoAsOneObjectAndTheRecordFollowsTheLink)
{
    {
        StubComputer computer;
        // The link as the computer prints it, read back as the phone scans it.
        const std::optional<CompanionWire::PairingLink> link =
            CompanionWire::PairingLink::parse(computer.pairingLink().link());
        ASSERT_TRUE(link.has_value());
        const MacRecord record = runSync(pair(*link));

        ASSERT_EQ(computer.pairingRequests.size(), 1);
        const QJsonObject request = computer.pairingRequests[0];
        EXPECT_EQ(request.keys(), QStringList({"model", "name", "secret"}));
        EXPECT_EQ(request.value("model").toString(), "Pixel 8");
        EXPECT_EQ(request.value("name").toString(), "Телефон Анны");
        // The secret's standard Base64 form holds "+", "/" and "="; the wire form holds none.
        const QString standard = QString::fromLatin1(computer.secret().toBase64());
        EXPECT_TRUE(standard.contains('+') && standard.contains('/') && standard.contains('=')) << standard.toStdString();
        const QString sent = request.value("secret").toString();
        EXPECT_FALSE(sent.contains('+') || sent.contains('/') || sent.contains('='));
        EXPECT_EQ(sent, QString(standard).replace('+', '-').replace('/', '_').remove('='));

        EXPECT_EQ(record.fingerprint, Base64URL::encode(computer.identity().fingerprint()));
        EXPECT_EQ(Base64URL::decode(record.fingerprint), computer.identity().fingerprint());
        EXPECT_EQ(record.name, "Рабочий компьютер");
        EXPECT_EQ(record.addresses, QList<QString>{"127.0.0.1"});
        EXPECT_EQ(record.port, computer.port());
        EXPECT_FALSE(record.relay.has_value());
        EXPECT_TRUE(computer.isPaired(phone.fingerprint()));
    }
    expectNothingLeftOpen();
}

TEST_F(PairingTest, RepliesAreReadByTheirShape)
{
    StubComputer computer;
    const struct {
        const char *reply;
        const char *linkName;
        std::optional<const char *> name;
        std::optional<CompanionError> error;
    } cases[] = {
        {R"({"ok":{}})", "", "Компьютер", std::nullopt},
        {R"({"ok":{"macName":"Ноутбук"}})", "Стол", "Ноутбук", std::nullopt},
        {R"({"ok":{"macName":""}})", "Стол", "Стол", std::nullopt},
        {R"({"ok":{"macName":7}})", "Стол", "Стол", std::nullopt},
        {R"({"err":"x","ok":{}})", "Стол", "Стол", std::nullopt},
        {R"({"err":{}})", "Стол", std::nullopt, CompanionError::remote("refused", "")},
        {R"({"err":{"code":"expired","message":"Код устарел."},"ok":{}})", "Стол", std::nullopt,
         CompanionError::remote("expired", "Код устарел.")},
        {R"({"ok":true})", "Стол", std::nullopt, CompanionError(CompanionError::Kind::malformed)},
        {R"({})", "Стол", std::nullopt, CompanionError(CompanionError::Kind::malformed)},
        {R"([{"ok":{}}])", "Стол", std::nullopt, CompanionError(CompanionError::Kind::malformed)},
        {R"(not json)", "Стол", std::nullopt, CompanionError(CompanionError::Kind::malformed)},
    };
    for (const auto &c : cases) {
        computer.pairingReply = QByteArray(c.reply);
        CompanionWire::PairingLink link = computer.pairingLink();
        link.macName = QString::fromUtf8(c.linkName);
        if (c.name) {
            EXPECT_EQ(runSync(pair(link)).name, QString::fromUtf8(*c.name)) << c.reply;
        } else {
            EXPECT_EQ(companionErrorOf(failureOf(pair(link))), c.error) << c.reply;
        }
    }
}

TEST_F(PairingTest, ASilentComputerTimesOutAndTheConnectionIsClosed)
{
    {
        StubComputer computer;
        computer.pairingSilent = true;
        limits.pairingTimeout = 200ms;
        EXPECT_EQ(companionErrorOf(failureOf(pair(computer.pairingLink()))),
                  CompanionError(CompanionError::Kind::timeout));
        EXPECT_EQ(computer.pairingRequests.size(), 1);
    }
    expectNothingLeftOpen();
}

TEST_F(PairingTest, AddressesAreTriedInTurnAndAPinRefusalStays)
{
    {
        StubComputer computer;
        CompanionWire::PairingLink link = computer.pairingLink();
        link.addresses.clear();
        EXPECT_EQ(companionErrorOf(failureOf(pair(link))), CompanionError(CompanionError::Kind::noRoute));
        link = computer.pairingLink();
        link.port = 0;
        EXPECT_EQ(companionErrorOf(failureOf(pair(link))), CompanionError(CompanionError::Kind::noRoute));

        // Another computer at the first address, a silent one at the second.
        StubComputer::Options otherOptions;
        otherOptions.host = "127.0.0.2";
        StubComputer other(otherOptions);
        StubComputer::Options silentOptions;
        silentOptions.host = "127.0.0.3";
        silentOptions.silent = true;
        silentOptions.port = other.port();
        StubComputer silent(silentOptions);
        link = computer.pairingLink();
        link.addresses = {"127.0.0.2", "127.0.0.3"};
        link.port = other.port();
        limits.pairingTimeout = 300ms;
        EXPECT_EQ(companionErrorOf(failureOf(pair(link))), CompanionError(CompanionError::Kind::pinRefused));
        EXPECT_TRUE(other.pairingRequests.isEmpty());

        // Nothing listens at the first address: it is tried again until the limit, then the next
        // address pairs.
        StubComputer::Options secondOptions;
        secondOptions.host = "127.0.0.4";
        secondOptions.identity = computer.identity();
        StubComputer second(secondOptions);
        link = second.pairingLink();
        link.addresses = {"127.0.0.5", "127.0.0.4"};
        limits.waitingRetry = 20ms;
        EXPECT_EQ(runSync(pair(link)).addresses, link.addresses);
        EXPECT_EQ(second.pairingRequests.size(), 1);
    }
    expectNothingLeftOpen();
}

TEST_F(PairingTest, AComputerThatClosesWithoutAReplyEndsThePairing)
{
    {
        StubComputer first;
        first.pairingReply = QByteArray();   // the close, without a reply
        StubComputer::Options options;
        options.host = "127.0.0.2";
        options.port = first.port();
        options.identity = first.identity();
        StubComputer second(options);
        CompanionWire::PairingLink link = first.pairingLink();
        link.addresses = {"127.0.0.1", "127.0.0.2"};
        const std::exception_ptr failure = failureOf(pair(link));
        bool closedByThePeer = false;
        try {
            std::rethrow_exception(failure);
        } catch (const CompanionWire::ReadError &e) {
            closedByThePeer = e.reason() == CompanionWire::ReadError::Reason::closed;
        } catch (const StreamClosed &) {
            closedByThePeer = true;
        } catch (...) {
        }
        EXPECT_TRUE(closedByThePeer);
        EXPECT_TRUE(second.pairingRequests.isEmpty());
    }
    expectNothingLeftOpen();
}

} // namespace
