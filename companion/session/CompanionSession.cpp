#include "session/CompanionSession.h"

#include "records/JSONFields.h"
#include "wire/CompanionError.h"
#include "wire/CompanionWire.h"
#include "wire/FrameConnection.h"

#include <QJsonValue>
#include <QMetaObject>
#include <QTimer>

#include <QCoroSignal>

namespace sayloom {

QJsonObject CompanionEvent::fields() const
{
    return CompanionWire::decodeJSON(frame).value_or(QJsonObject());
}

CompanionSession::CompanionSession(std::shared_ptr<FrameConnection> connection, std::chrono::milliseconds pingInterval,
                                   EventHandler onEvent, Limits limits)
    : m_connection(std::move(connection)), m_pingInterval(pingInterval), m_onEvent(std::move(onEvent)),
      m_limits(limits)
{
    m_pingTimer = new QTimer(this);
    m_pingTimer->setSingleShot(true);
}

CompanionSession::~CompanionSession() = default;

std::shared_ptr<CompanionSession> CompanionSession::start(std::shared_ptr<FrameConnection> connection,
                                                          std::chrono::milliseconds pingInterval, EventHandler onEvent,
                                                          Limits limits)
{
    std::shared_ptr<CompanionSession> session(
        new CompanionSession(std::move(connection), pingInterval, std::move(onEvent), limits));
    std::weak_ptr<CompanionSession> weak = session;
    connect(session->m_pingTimer, &QTimer::timeout, session.get(), [weak] { ping(weak); });
    receiveLoop(session);
    session->schedulePing();
    return session;
}

bool CompanionSession::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

bool CompanionSession::isRelayed() const
{
    return m_connection->relay().has_value();
}

std::optional<QString> CompanionSession::relay() const
{
    return m_connection->relay();
}

void CompanionSession::setOnClose(std::function<void()> handler)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_closed) {
            m_onClose = std::move(handler);
            return;
        }
    }
    if (handler)
        handler();
}

std::optional<OnceContinuation<QByteArray>> CompanionSession::takePending(qint64 id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_pending.find(id);
    if (found == m_pending.end())
        return std::nullopt;
    OnceContinuation<QByteArray> waiter = found->second;
    m_pending.erase(found);
    return waiter;
}

QCoro::Task<QJsonObject> CompanionSession::call(QString op, QJsonObject args, std::chrono::milliseconds timeout)
{
    OnceContinuation<QByteArray> waiter;
    qint64 id = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            throw CompanionError(CompanionError::Kind::closed);
        id = m_nextID++;
        m_pending.emplace(id, waiter);
    }
    QJsonObject request{{QStringLiteral("id"), id}, {QStringLiteral("op"), op}, {QStringLiteral("args"), args}};
    QFuture<QByteArray> reply = waiter.future();

    std::weak_ptr<CompanionSession> weak = weak_from_this();
    // The session may be gone by the time the caller resumes; so may its timer.
    QPointer<QTimer> timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [weak, id] {
        if (auto session = weak.lock())
            if (auto expired = session->takePending(id))
                expired->fail(std::make_exception_ptr(CompanionError(CompanionError::Kind::timeout)));
    });
    timer->start(timeout);
    sendRequest(weak, id, CompanionWire::encodeJSON(request));

    QByteArray frame;
    try {
        frame = co_await reply;
    } catch (...) {
        delete timer.data();
        throw;
    }
    delete timer.data();
    co_return readReply(frame);
}

QJsonObject CompanionSession::readReply(const QByteArray &frame)
{
    const std::optional<QJsonObject> object = CompanionWire::decodeJSON(frame);
    if (!object)
        throw CompanionError(CompanionError::Kind::malformed);
    return readReply(*object);
}

QJsonObject CompanionSession::readReply(const QJsonObject &reply)
{
    if (const std::optional<QJsonObject> err = JSONFields::object(reply, QStringLiteral("err")))
        throw CompanionError::remote(JSONFields::string(*err, QStringLiteral("code")).value_or(QStringLiteral("error")),
                                     JSONFields::string(*err, QStringLiteral("message")).value_or(QString()));
    return JSONFields::object(reply, QStringLiteral("ok")).value_or(QJsonObject());
}

QCoro::Task<> CompanionSession::sendRequest(std::weak_ptr<CompanionSession> session, qint64 id, QByteArray bytes)
{
    std::shared_ptr<FrameConnection> connection;
    if (auto self = session.lock())
        connection = self->m_connection;
    else
        co_return;
    std::exception_ptr failure;
    try {
        co_await connection->send(std::move(bytes));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (auto self = session.lock()) {
        if (auto waiter = self->takePending(id))
            waiter->fail(failure);
        self->close();
    }
}

QCoro::Task<> CompanionSession::receiveLoop(std::shared_ptr<CompanionSession> self)
{
    while (!self->isClosed()) {
        QByteArray frame;
        try {
            frame = co_await self->m_connection->receive(CompanionWire::maxFrame);
        } catch (...) {
            break;
        }
        const std::optional<QJsonObject> object = CompanionWire::decodeJSON(frame);
        if (!object)
            break;
        const QJsonValue id = object->value(QStringLiteral("id"));
        if (id.isDouble()) {
            // A number outside the signed 64-bit range settles nothing.
            if (const std::optional<qint64> number = JSONFields::integerValue(id))
                if (auto waiter = self->takePending(*number))
                    waiter->resume(frame);
            continue;
        }
        if (const std::optional<QString> name = JSONFields::string(*object, QStringLiteral("event"))) {
            if (self->m_onEvent)
                self->m_onEvent(CompanionEvent{*name, frame});
        }
    }
    self->close();
}

void CompanionSession::schedulePing()
{
    m_pingTimer->start(m_pingInterval);
}

QCoro::Task<> CompanionSession::ping(std::weak_ptr<CompanionSession> session)
{
    auto self = session.lock();
    if (!self || self->isClosed())
        co_return;
    const std::chrono::milliseconds limit = self->m_limits.pingTimeout;
    QCoro::Task<QJsonObject> answer = self->call(QStringLiteral("ping"), QJsonObject(), limit);
    self.reset();  // the keep-alive holds the session only weakly
    bool answered = true;
    try {
        co_await std::move(answer);
    } catch (...) {
        answered = false;
    }
    self = session.lock();
    if (!self)
        co_return;
    if (!answered)
        self->close();
    else if (!self->isClosed())
        self->schedulePing();
}

void CompanionSession::close()
{
    std::map<qint64, OnceContinuation<QByteArray>> pending;
    std::function<void()> onClose;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
        pending.swap(m_pending);
        onClose = std::move(m_onClose);
        m_onClose = nullptr;
    }
    QPointer<QTimer> pingTimer = m_pingTimer;
    QMetaObject::invokeMethod(m_pingTimer, [pingTimer] {
        if (pingTimer)
            pingTimer->stop();
    });
    m_connection->cancel();
    for (auto &[id, waiter] : pending)
        waiter.fail(std::make_exception_ptr(CompanionError(CompanionError::Kind::closed)));
    if (onClose)
        onClose();
}

} // namespace sayloom
