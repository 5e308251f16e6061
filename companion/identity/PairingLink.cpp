#include "identity/PairingLink.h"

#include "identity/Base64URL.h"
#include "wire/PortNumber.h"

#include <QHash>
#include <QUrl>

namespace sayloom::CompanionWire {

namespace {

const QString host = QStringLiteral("pair");

// scheme "://" authority, the authority without user information and port.
std::optional<QStringView> authorityHost(QStringView afterScheme)
{
    if (!afterScheme.startsWith(u"//"))
        return std::nullopt;
    QStringView authority = afterScheme.mid(2);
    const qsizetype end = [&] {
        for (qsizetype i = 0; i < authority.size(); ++i)
            if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#')
                return i;
        return authority.size();
    }();
    authority = authority.left(end);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    if (!authority.startsWith(u'[')) {
        const qsizetype colon = authority.indexOf(u':');
        if (colon >= 0)
            authority = authority.left(colon);
    }
    return authority;
}

} // namespace

QString PairingLink::link() const
{
    const QByteArray items = "v=1&fp=" + Base64URL::encode(fingerprint).toLatin1()
                           + "&s=" + Base64URL::encode(secret).toLatin1()
                           + "&a=" + QUrl::toPercentEncoding(addresses.join(u','), ",:[]")
                           + "&p=" + QByteArray::number(port)
                           + "&n=" + QUrl::toPercentEncoding(macName);
    const QString text = scheme + u"://" + host + u'?' + QString::fromLatin1(items);
    if (!QUrl(text, QUrl::StrictMode).isValid())
        return {};
    return text;
}

std::optional<PairingLink> PairingLink::parse(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // Scheme and host are compared exactly as written: QUrl would fold their case.
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon < 0 || QStringView(trimmed).left(colon) != scheme)
        return std::nullopt;
    const std::optional<QStringView> linkHost = authorityHost(QStringView(trimmed).mid(colon + 1));
    if (!linkHost || *linkHost != host)
        return std::nullopt;

    QHash<QString, QString> items;
    const qsizetype questionMark = trimmed.indexOf(u'?');
    if (questionMark >= 0) {
        QStringView query = QStringView(trimmed).mid(questionMark + 1);
        const qsizetype fragment = query.indexOf(u'#');
        if (fragment >= 0)
            query = query.left(fragment);
        for (QStringView item : query.split(u'&')) {
            const qsizetype equals = item.indexOf(u'=');
            const QString name = QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toUtf8());
            if (equals < 0)
                items.remove(name);
            else
                items.insert(name, QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
        }
    }
    if (items.isEmpty() || items.value(QStringLiteral("v"), QStringLiteral("-")) != u"1")
        return std::nullopt;

    PairingLink link;
    const auto key32 = [&](const QString &name) -> std::optional<QByteArray> {
        const auto it = items.constFind(name);
        if (it == items.constEnd())
            return std::nullopt;
        std::optional<QByteArray> bytes = Base64URL::decode(*it);
        if (!bytes || bytes->size() != 32)
            return std::nullopt;
        return bytes;
    };
    const std::optional<QByteArray> fingerprint = key32(QStringLiteral("fp"));
    const std::optional<QByteArray> secret = key32(QStringLiteral("s"));
    if (!fingerprint || !secret)
        return std::nullopt;
    const auto portText = items.constFind(QStringLiteral("p"));
    if (portText == items.constEnd())
        return std::nullopt;
    const std::optional<std::uint16_t> port = PortNumber::parse(*portText);
    if (!port)
        return std::nullopt;
    link.fingerprint = *fingerprint;
    link.secret = *secret;
    link.port = *port;
    for (const QString &address : items.value(QStringLiteral("a")).split(u',', Qt::SkipEmptyParts))
        link.addresses.append(address);
    link.macName = items.value(QStringLiteral("n"));
    return link;
}

} // namespace sayloom::CompanionWire
