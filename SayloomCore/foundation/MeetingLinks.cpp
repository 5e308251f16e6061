#include "MeetingLinks.h"

#include "foundation/UuidText.h"

using namespace Qt::StringLiterals;

namespace sayloom {

QUrl meetingAppLink(const QUuid &meetingId)
{
    QUrl url;
    url.setScheme(u"sayloom"_s);
    url.setHost(u"meeting"_s);
    url.setPath(u'/' + uuidText(meetingId));
    return url;
}

QUrl meetingWebLink(const QUuid &meetingId)
{
    static const QUrl page(meetingWebPage, QUrl::StrictMode);
    QUrl url = page;
    url.setFragment(u"meeting/"_s + uuidText(meetingId));
    return url;
}

bool isSayloomLink(const QUrl &url)
{
    return url.scheme().toLower() == u"sayloom"_s;
}

std::optional<QUuid> meetingIDFromAppLink(const QUrl &url)
{
    if (!isSayloomLink(url) || url.host().toLower() != u"meeting"_s)
        return std::nullopt;
    const QStringList pieces = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() != 1 || pieces.first().size() != 36)
        return std::nullopt;
    return uuidFromText(pieces.first());
}

QList<QUrl> sayloomLinksIn(const QStringList &arguments)
{
    QList<QUrl> links;
    for (const QString &argument : arguments) {
        if (argument.startsWith(u'-'))
            continue;
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && isSayloomLink(url))
            links.append(url);
    }
    return links;
}

} // namespace sayloom
