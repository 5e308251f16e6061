#include "crypto/Crypto.h"
#include "identity/Base64URL.h"
#include "relay/IPBytes.h"
#include "relay/RelayEntry.h"
#include "relay/RelayTicket.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace sayloom;

namespace {

QString pin(char fill = '\x07')
{
    return Base64URL::encode(QByteArray(32, fill));
}

std::optional<RelayEntry> parseEntry(const QString &text)
{
    return RelayEntry::parse(text);
}

} // namespace

TEST(RelayEntry, ParsesTheOneLineForm)
{
    const auto entry = parseEntry(QStringLiteral("r1@[192.0.2.7],[192.0.2.8]:443#") + pin());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "r1");
    EXPECT_EQ(entry->hosts, (QList<QString>{"192.0.2.7", "192.0.2.8"}));
    EXPECT_EQ(entry->port, 443);
    EXPECT_EQ(entry->pins, (QList<QString>{pin()}));
    EXPECT_EQ(entry->pinData(), (QList<QByteArray>{QByteArray(32, '\x07')}));

    const auto ipv6 = parseEntry(QStringLiteral("r1@[::1]:8443#") + pin());
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->hosts, (QList<QString>{"::1"}));
    EXPECT_EQ(ipv6->port, 8443);
    const auto bare = parseEntry(QStringLiteral("r1@fe80::2:8443#") + pin());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->hosts, (QList<QString>{"fe80::2"}));

    const auto two = parseEntry(QStringLiteral("  relay.one@a.example,b.example:+443#%1,%2\t").arg(pin('\1'), pin('\2')));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->name, "relay.one");
    EXPECT_EQ(two->port, 443);
    EXPECT_EQ(two->pins.size(), 2);
    EXPECT_EQ(parseEntry(QStringLiteral("r@h:65535#") + pin())->port, 65535);
    EXPECT_EQ(parseEntry(QString(64, 'n') + QStringLiteral("@h:1#") + pin())->name, QString(64, 'n'));
}

TEST(RelayEntry, RefusesBrokenLines)
{
    const QString refused[] = {
        QStringLiteral("r1@[192.0.2.7]:443#") + pin() + ",",
        QStringLiteral("r1@h:0#") + pin(),
        QStringLiteral("r1@h:65536#") + pin(),
        QStringLiteral("r1@h:#") + pin(),
        QStringLiteral("r1@h:-1#") + pin(),
        QStringLiteral("r1@h:4x#") + pin(),
        QStringLiteral("r1@h#") + pin(),
        QString(65, 'n') + QStringLiteral("@h:1#") + pin(),
        QStringLiteral("@h:1#") + pin(),
        QStringLiteral("r1@h:443"),
        QStringLiteral("r1#") + pin() + QStringLiteral("@h:443"),
        QStringLiteral("r1@h:443#") + pin() + "\n",
        QStringLiteral("r1@h,,g:443#") + pin(),
        QStringLiteral("r1@[]:443#") + pin(),
        QStringLiteral("r1@h:443#") + Base64URL::encode(QByteArray(31, '\1')),
        QStringLiteral("r1@h:443#"),
        QStringLiteral("r1@h:443#") + pin() + "=",
    };
    for (const QString &text : refused)
        EXPECT_EQ(parseEntry(text), std::nullopt) << text.toStdString();
}

TEST(RelayEntry, PinDataDropsWhatDoesNotDecode)
{
    RelayEntry entry{"r", {"h"}, 443, {"", pin(), Base64URL::encode(QByteArray(31, '\1')), "**"}};
    EXPECT_EQ(entry.pinData(), (QList<QByteArray>{QByteArray(32, '\x07')}));
}

TEST(RelayEntry, StoredFormNeedsAllFourKeys)
{
    const RelayEntry entry{"r", {"h1", "h2"}, 8443, {pin()}};
    EXPECT_EQ(RelayEntry::fromStoredJson(entry.toJson()), entry);
    for (const char *key : {"name", "hosts", "port", "pins"}) {
        QJsonObject object = entry.toJson();
        object.remove(key);
        EXPECT_EQ(RelayEntry::fromStoredJson(object), std::nullopt) << key;
    }
    QJsonObject wrong = entry.toJson();
    wrong["port"] = "8443";
    EXPECT_EQ(RelayEntry::fromStoredJson(wrong), std::nullopt);
    wrong = entry.toJson();
    wrong["hosts"] = QJsonArray{"h", 1};
    EXPECT_EQ(RelayEntry::fromStoredJson(wrong), std::nullopt);
    wrong = entry.toJson();
    wrong["port"] = 1e300;
    EXPECT_EQ(RelayEntry::fromStoredJson(wrong), std::nullopt);
}

TEST(RelayTicket, IsTheTruncatedHmac)
{
    const QByteArray key("ticket key");
    const QByteArray subject(32, 'f');
    EXPECT_EQ(RelayTicket::make(key, subject), Crypto::hmacSha256(key, subject).left(16));
    // RFC 4231 test case 2
    EXPECT_EQ(Crypto::hmacSha256("Jefe", "what do ya want for nothing?").toHex(),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(RelayTicket, MatchFindsTheLastMatchingCandidate)
{
    const QByteArray key("k");
    const QByteArray a(32, 'a');
    const QByteArray b(32, 'b');
    const QByteArray ticket = RelayTicket::make(key, b);
    EXPECT_EQ(RelayTicket::match(ticket, key, {a, b}), b);
    EXPECT_EQ(RelayTicket::match(ticket, key, {a}), std::nullopt);
    EXPECT_EQ(RelayTicket::match(ticket, key, {}), std::nullopt);
    EXPECT_EQ(RelayTicket::match(ticket.left(15), key, {b}), std::nullopt);
    EXPECT_EQ(RelayTicket::match(ticket + 'x', key, {b}), std::nullopt);
    EXPECT_EQ(RelayTicket::match(ticket, "other", {b}), std::nullopt);
}

TEST(IPBytes, UnmapsIPv4AndWritesText)
{
    const QByteArray mapped = QByteArray(10, '\0') + QByteArray(2, '\xFF') + QByteArray::fromHex("c0000201");
    EXPECT_EQ(IPBytes::unmapped(mapped), QByteArray::fromHex("c0000201"));
    EXPECT_EQ(IPBytes::text(IPBytes::unmapped(mapped)), QStringLiteral("192.0.2.1"));
    EXPECT_EQ(IPBytes::text(mapped), QStringLiteral("::ffff:192.0.2.1"));
    const QByteArray loopback6 = QByteArray(15, '\0') + '\1';
    EXPECT_EQ(IPBytes::unmapped(loopback6), loopback6);
    EXPECT_EQ(IPBytes::text(loopback6), QStringLiteral("::1"));
    EXPECT_EQ(IPBytes::text(QByteArray::fromHex("20010db8000000000000000000000001")), QStringLiteral("2001:db8::1"));
    EXPECT_EQ(IPBytes::text(QByteArray(5, '\1')), std::nullopt);
    EXPECT_EQ(IPBytes::text(QByteArray()), std::nullopt);
    const QByteArray almostMapped = QByteArray(10, '\0') + QByteArray::fromHex("fffe") + QByteArray::fromHex("c0000201");
    EXPECT_EQ(IPBytes::unmapped(almostMapped), almostMapped);
    EXPECT_EQ(IPBytes::unmapped(QByteArray(3, '\1')), QByteArray(3, '\1'));
}
