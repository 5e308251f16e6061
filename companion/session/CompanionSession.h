#pragma once

#include "foundation/OnceContinuation.h"
#include "records/HandshakeRecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;

namespace sayloom {

class FrameConnection;

// What carries a call to the computer: the session, and everything written against it.
class CompanionCalling {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{30'000};

    virtual ~CompanionCalling() = default;
    // The reply's "ok" object. Throws `CompanionError` (closed, timeout, malformed, remote) or the
    // error of a failed send.
    virtual QCoro::Task<QJsonObject> call(QString op, QJsonObject args, std::chrono::milliseconds timeout) = 0;
    QCoro::Task<QJsonObject> call(QString op, QJsonObject args) { return call(std::move(op), std::move(args), defaultTimeout); }
};

// An event the computer pushed: its name and the whole frame.
struct CompanionEvent {
    QString name;
    QByteArray frame;

    // The frame as a JSON object; empty when it is none.
    QJsonObject fields() const;
};

// How long a ping may go unanswered before the session takes the computer for gone.
struct CompanionSessionLimits {
    std::chrono::milliseconds pingTimeout{15'000};
};

// The phone's end of the session channel: numbers requests, matches replies to waiting calls,
// limits each call in time, pings the computer and hands pushed events to its owner. Lives on the
// thread of its connection's stream; `close`, `isClosed` and `setOnClose` are safe from any thread.
// The receive loop keeps the session alive until its connection ends or it is closed.
class CompanionSession : public QObject, public CompanionCalling, public std::enable_shared_from_this<CompanionSession> {
    Q_OBJECT

public:
    using Limits = CompanionSessionLimits;
    using EventHandler = std::function<void(const CompanionEvent &)>;

    static std::shared_ptr<CompanionSession> start(std::shared_ptr<FrameConnection> connection,
                                                   std::chrono::milliseconds pingInterval, EventHandler onEvent,
                                                   Limits limits = {});
    ~CompanionSession() override;

    using CompanionCalling::call;
    QCoro::Task<QJsonObject> call(QString op, QJsonObject args, std::chrono::milliseconds timeout) override;

    void close();
    bool isClosed() const;
    // Stored while open; on a closed session called at once on this thread instead.
    void setOnClose(std::function<void()> handler);

    const std::shared_ptr<FrameConnection> &connection() const { return m_connection; }
    bool isRelayed() const;
    std::optional<QString> relay() const;

    // The operations that belong to the session itself (30 s each).
    QCoro::Task<Hello> hello();
    QCoro::Task<RelayAccess> relayAccess();
    QCoro::Task<UploadState> beginUpload(QString uploadID, qint64 size, QString sha256, double startedAt,
                                         double duration, QString model, bool retry, bool allowSilent);
    QCoro::Task<UploadState> uploadStatus(QString uploadID);

    // Reads a reply frame as a waiting call does: the "ok" object, or `CompanionError` (malformed,
    // remote).
    static QJsonObject readReply(const QByteArray &frame);
    // The same for a reply already decoded: the "ok" object (empty when absent or not an object),
    // or `CompanionError::remote` for an "err" object.
    static QJsonObject readReply(const QJsonObject &reply);

private:
    CompanionSession(std::shared_ptr<FrameConnection> connection, std::chrono::milliseconds pingInterval,
                     EventHandler onEvent, Limits limits);

    static QCoro::Task<> receiveLoop(std::shared_ptr<CompanionSession> self);
    static QCoro::Task<> sendRequest(std::weak_ptr<CompanionSession> session, qint64 id, QByteArray bytes);
    static QCoro::Task<> ping(std::weak_ptr<CompanionSession> session);
    void schedulePing();
    // Takes the waiting call of a number out of the table; nothing when none waits.
    std::optional<OnceContinuation<QByteArray>> takePending(qint64 id);

    const std::shared_ptr<FrameConnection> m_connection;
    const std::chrono::milliseconds m_pingInterval;
    const EventHandler m_onEvent;
    const Limits m_limits;

    mutable std::mutex m_mutex;
    qint64 m_nextID = 1;                                       // guarded
    std::map<qint64, OnceContinuation<QByteArray>> m_pending;  // guarded
    bool m_closed = false;                                     // guarded
    std::function<void()> m_onClose;                           // guarded

    QTimer *m_pingTimer = nullptr;
};

} // namespace sayloom
