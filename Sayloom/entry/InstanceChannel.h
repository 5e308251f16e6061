#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>

class QLocalServer;

namespace sayloom {

// The socket on which the running copy takes requests from later starts: links to open and
// requests to come to the front. One request per connection: a JSON object on one line,
// {"v": 1, "open": ["sayloom://meeting/…"]} or {"v": 1, "activate": true}; the copy answers
// "ok\n" once it accepted the request. Only processes of the same user are served.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Starts listening at `socketPath`, replacing a stale socket there: call it only while holding
    // the instance lock.
    bool listen(const QString &socketPath);

    // The sending side, from a later start (blocking, short timeouts): true once the running copy
    // confirmed the request.
    static bool sendLinks(const QString &socketPath, const QList<QUrl> &links,
                          std::chrono::milliseconds timeout = std::chrono::seconds(2));
    static bool sendActivate(const QString &socketPath,
                             std::chrono::milliseconds timeout = std::chrono::seconds(2));

Q_SIGNALS:
    void linksReceived(const QList<QUrl> &links);
    void activationRequested();

private:
    void serveNextConnection();

    QLocalServer *m_server = nullptr;
};

} // namespace sayloom
