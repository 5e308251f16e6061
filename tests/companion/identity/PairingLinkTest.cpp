#include "identity/Base64URL.h"
#include "identity/PairingLink.h"

#include <gtest/gtest.h>

using namespace sayloom;
using CompanionWire::PairingLink;

namespace {

PairingLink sampleLink(const QString &name = QStringLiteral("Рабочий компьютер"))
{
    PairingLink link;
    link.fingerprint = QByteArray(32, '\xFB');
    link.secret = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    link.addresses = {"192.168.1.5", "10.0.0.2"};
    link.port = 49152;
    link.macName = name;
    return link;
}

QString fp()
{
    return Base64URL::encode(QByteArray(32, '\x01'));
}

QString withQuery(const QString &query)
{
    return QStringLiteral("sayloom://pair?") + query;
}

QString validQuery(const QString &port = QStringLiteral("443"))
{
    return QStringLiteral("v=1&fp=%1&s=%1&a=10.0.0.2&p=%2&n=Mac").arg(fp(), port);
}

std::optional<PairingLink> parseLink(const QString &text)
{
    return PairingLink::parse(text);
}

} // namespace

TEST(PairingLink, WritesTheItemsInTheirOrder)
{
    PairingLink link = sampleLink(QStringLiteral("Office"));
    EXPECT_EQ(link.link(), QStringLiteral("sayloom://pair?v=1&fp=%1&s=%2&a=192.168.1.5,10.0.0.2&p=49152&n=Office")
                               .arg(Base64URL::encode(link.fingerprint), Base64URL::encode(link.secret)));
    link.addresses.clear();
    EXPECT_TRUE(link.link().contains(u"&a=&p="));
}

TEST(PairingLink, RoundTripsAwkwardNames)
{
    const QString names[] = {QStringLiteral("Рабочий компьютер"), "A & B", "x=y", "1+1", "with space", "",
                             "percent %41", "hash#tag", "q?u", QStringLiteral("Ёж 🦔"), "a/b\\c"};
    for (const QString &name : names) {
        const PairingLink link = sampleLink(name);
        const std::optional<PairingLink> parsed = parseLink(link.link());
        ASSERT_TRUE(parsed.has_value()) << name.toStdString();
        EXPECT_EQ(*parsed, link) << name.toStdString();
    }
}

TEST(PairingLink, RoundTripsPortsAndAddresses)
{
    for (const std::uint16_t port : {std::uint16_t(1), std::uint16_t(443), std::uint16_t(65535)}) {
        PairingLink link = sampleLink();
        link.port = port;
        link.addresses = {"fe80::1", "host.local"};
        EXPECT_EQ(parseLink(link.link()), link);
    }
}

TEST(PairingLink, AcceptsSurroundingWhiteSpace)
{
    const PairingLink link = sampleLink();
    EXPECT_EQ(parseLink(QStringLiteral("  ") + link.link() + QStringLiteral("\n")), link);
    EXPECT_EQ(parseLink(QStringLiteral("\t") + link.link() + QStringLiteral("\r\n ")), link);
}

TEST(PairingLink, RefusesWhatIsNotExactlyAPairingLink)
{
    const QString refused[] = {
        QStringLiteral("SAYLOOM://pair?") + validQuery(),
        QStringLiteral("sayloom://PAIR?") + validQuery(),
        QStringLiteral("https://pair?") + validQuery(),
        QStringLiteral("sayloom://other?") + validQuery(),
        QStringLiteral("sayloom://pair"),
        QStringLiteral("sayloom://pair?"),
        QStringLiteral("not a link"),
        withQuery(QStringLiteral("v=2&fp=%1&s=%1&p=443").arg(fp())),
        withQuery(QStringLiteral("fp=%1&s=%1&p=443").arg(fp())),
        withQuery(QStringLiteral("v=1&fp=%1=&s=%1&p=443").arg(fp())),
        withQuery(QStringLiteral("v=1&fp=%1&s=%2&p=443").arg(fp(), Base64URL::encode(QByteArray(31, '\1')))),
        withQuery(QStringLiteral("v=1&fp=%1&s=%2&p=443").arg(fp(), Base64URL::encode(QByteArray(33, '\1')))),
        withQuery(QStringLiteral("v=1&fp=%1&s=%2&p=443").arg(fp(), QString(QByteArray(32, '\xFB').toBase64()))),
        withQuery(QStringLiteral("v=1&s=%1&p=443").arg(fp())),
        withQuery(QStringLiteral("v=1&fp=%1&p=443").arg(fp())),
        withQuery(QStringLiteral("v=1&fp=%1&s=%1").arg(fp())),
        withQuery(validQuery("0")),
        withQuery(validQuery("65536")),
        withQuery(validQuery("-1")),
        withQuery(validQuery("8a")),
        withQuery(validQuery("")),
        withQuery(validQuery("+")),
        withQuery(validQuery("99999999999999999999")),
    };
    for (const QString &text : refused)
        EXPECT_EQ(parseLink(text), std::nullopt) << text.toStdString();
}

TEST(PairingLink, ReadsPortsWithSignOrLeadingZeros)
{
    EXPECT_EQ(parseLink(withQuery(validQuery("+443")))->port, 443);
    EXPECT_EQ(parseLink(withQuery(validQuery("0443")))->port, 443);
    EXPECT_EQ(parseLink(withQuery(validQuery("65535")))->port, 65535);
}

TEST(PairingLink, SplitsAddressesAndDropsEmptyPieces)
{
    const auto parsed = parseLink(withQuery(QStringLiteral("v=1&fp=%1&s=%1&a=10.0.0.2,,192.168.1.5,&p=1").arg(fp())));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->addresses, (QList<QString>{"10.0.0.2", "192.168.1.5"}));
    const auto withoutAddresses = parseLink(withQuery(QStringLiteral("v=1&fp=%1&s=%1&p=1").arg(fp())));
    ASSERT_TRUE(withoutAddresses);
    EXPECT_TRUE(withoutAddresses->addresses.isEmpty());
    EXPECT_EQ(withoutAddresses->macName, "");
}

TEST(PairingLink, TheLastItemOfANameWins)
{
    EXPECT_EQ(parseLink(withQuery(validQuery() + "&n=A&n=B"))->macName, "B");
    EXPECT_EQ(parseLink(withQuery(validQuery() + "&n=A&n"))->macName, "");
    EXPECT_EQ(parseLink(withQuery(validQuery() + "&x=1&p=8443"))->port, 8443);
    EXPECT_EQ(parseLink(withQuery(validQuery() + "&p")), std::nullopt);
}

TEST(PairingLink, PlusIsAnOrdinaryCharacter)
{
    EXPECT_EQ(parseLink(withQuery(validQuery() + "&n=a+b"))->macName, "a+b");
    EXPECT_EQ(parseLink(withQuery(validQuery() + "&n=a%20b"))->macName, "a b");
}
