#pragma once

#include "foundation/MeetingLinks.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace sayloom {

// Opens the links the system hands to the application (from the command line of the first start
// or forwarded by a later one). Runs on the main thread.
class MeetingLinkHandler : public QObject {
    Q_OBJECT

public:
    explicit MeetingLinkHandler(QObject *parent = nullptr);

    // What opens a meeting once its id is known; it answers false when the meeting is not in the
    // archive. Set by whoever owns the archive and the main window.
    using MeetingOpener = std::function<bool(const QUuid &meetingId)>;
    void setMeetingOpener(MeetingOpener opener);

    // Keeps the "sayloom" links (others are not this program's business), chooses the last one
    // that names a meeting and opens it; tells the user when none does or the meeting is missing.
    void openLinks(const QList<QUrl> &urls);

Q_SIGNALS:
    // A link alert was posted (title, text); it is shown after the current event.
    void alertPosted(const QString &title, const QString &text);

private:
    void postAlert(const QString &title, const QString &text);

    MeetingOpener m_opener;
};

} // namespace sayloom
