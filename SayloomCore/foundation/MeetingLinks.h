#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace sayloom {

// The application's own link to a meeting: "sayloom://meeting/<id>".
QUrl meetingAppLink(const QUuid &meetingId);

// The shareable link to a meeting: the web page that hands the meeting to the application, with
// the fragment "meeting/<id>".
QUrl meetingWebLink(const QUuid &meetingId);
// The address of that page.
inline const QString meetingWebPage = QStringLiteral("https://sayloom.github.io/sayloom-releases/open.html");

// The meeting id of an app link: scheme "sayloom" and host "meeting" in any case, and a path that,
// split at "/" with empty pieces dropped, is exactly one piece in the 36-character UUID form.
// Query and fragment are not looked at. None for anything else.
std::optional<QUuid> meetingIDFromAppLink(const QUrl &url);

// Whether the link belongs to this program at all (scheme "sayloom" in any case).
bool isSayloomLink(const QUrl &url);

// The "sayloom:" links among plain process arguments (arguments beginning with "-" are options
// or settings overrides, never links), in their order.
QList<QUrl> sayloomLinksIn(const QStringList &arguments);

} // namespace sayloom
