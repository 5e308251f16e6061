#include "relay/RelayTunnel.h"

#include "foundation/Cancellation.h"
#include "relay/RelayFrames.h"
#include "relay/RelayTLS.h"
#include "relay/RelayWire.h"
#include "tls/TlsStream.h"

#include <QHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <mutex>

namespace sayloom {

namespace {

// The running tunnels: each holds itself here from its start until it finishes, so that it lives on
// when its creator keeps no reference.
std::mutex &liveMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<RelayTunnel *, std::shared_ptr<RelayTunnel>> &liveTunnels()
{
    static QHash<RelayTunnel *, std::shared_ptr<RelayTunnel>> tunnels;
    return tunnels;
}

RelayTunnel::Failure failureOfKind(RelayTunnel::Failure::Kind kind)
{
    RelayTunnel::Failure failure;
    failure.kind = kind;
    return failure;
}

} // namespace

std::shared_ptr<RelayTunnel> RelayTunnel::create(RelayEntry relay, QString host, QByteArray relayID, QByteArray ticket,
                                                 QByteArray service, Limits limits)
{
    // Deleted on its own thread, after any of its handlers that is running has returned.
    return std::shared_ptr<RelayTunnel>(
        new RelayTunnel(std::move(relay), std::move(host), std::move(relayID), std::move(ticket), std::move(service),
                        limits),
        [](RelayTunnel *tunnel) { tunnel->deleteLater(); });
}

RelayTunnel::RelayTunnel(RelayEntry relay, QString host, QByteArray relayID, QByteArray ticket, QByteArray service,
                         Limits limits)
    : m_relay(std::move(relay)),
      m_host(std::move(host)),
      m_relayID(std::move(relayID)),
      m_ticket(std::move(ticket)),
      m_service(std::move(service)),
      m_limits(limits)
{
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] { fail(failureOfKind(Failure::Kind::timeout)); });
}

RelayTunnel::~RelayTunnel() = default;

int RelayTunnel::liveCount()
{
    std::lock_guard lock(liveMutex());
    return int(liveTunnels().size());
}

void RelayTunnel::start()
{
    if (m_started)
        return;
    m_started = true;
    std::shared_ptr<RelayTunnel> self = shared_from_this();
    {
        std::lock_guard lock(liveMutex());
        liveTunnels().insert(this, self);
    }
    QMetaObject::invokeMethod(this, [self] { begin(self); }, Qt::QueuedConnection);
}

void RelayTunnel::cancel()
{
    // The caller holds the tunnel, so it is alive while the call is posted.
    QMetaObject::invokeMethod(this, [this] { fail(failureOfKind(Failure::Kind::cancelled)); }, Qt::QueuedConnection);
}

QCoro::Task<> RelayTunnel::begin(std::shared_ptr<RelayTunnel> self)
{
    // `self` keeps the tunnel alive until this conversation has ended; every wait below ends at
    // once when the tunnel finishes, since finishing closes what is waited on.
    if (self->m_ended)
        co_return;
    if (self->m_relay.port < 1 || self->m_relay.port > 65535) {
        self->fail(failureOfKind(Failure::Kind::broken));
        co_return;
    }
    self->m_deadline->start(self->m_limits.setup);
    try {
        self->m_connector = new TcpConnector(self->m_host, quint16(self->m_relay.port), self->m_limits.connect, self.get());
        std::unique_ptr<QTcpSocket> socket = co_await self->m_connector->connect();
        if (self->m_ended)
            co_return;
        self->m_outer = new TlsStream(RelayTLS::context(self->m_relay.pinData(), RelayTLS::deviceALPN), socket.release(),
                                      self.get());
        co_await self->m_outer->handshake();
        if (self->m_ended)
            co_return;
        RelayWire::Dial dial;
        dial.features = RelayWire::greaseFeatures();
        dial.relayID = self->m_relayID;
        dial.service = self->m_service;
        dial.ticket = self->m_ticket;
        dial.exts = {RelayWire::greaseExt()};
        RelayFrames::send(*self->m_outer, dial);
        const RelayWire::Message answer = co_await RelayFrames::read(*self->m_outer);
        if (self->m_ended)
            co_return;
        if (std::holds_alternative<RelayWire::Connected>(answer)) {
            self->openListener();
        } else if (const auto *error = std::get_if<RelayWire::ErrorMessage>(&answer)) {
            Failure failure = failureOfKind(Failure::Kind::relay);
            failure.code = error->code;
            failure.retryAfter = error->retryAfter;
            self->fail(failure);
        } else {
            self->fail(failureOfKind(Failure::Kind::broken));
        }
    } catch (...) {
        if (!self->m_ended)
            self->fail(failureOf(std::current_exception()));
    }
}

RelayTunnel::Failure RelayTunnel::failureOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ConnectFailed &failed) {
        if (!failed.errorNumber())
            return failureOfKind(Failure::Kind::broken);   // the host name did not resolve
        if (*failed.errorNumber() == ETIMEDOUT)
            return failureOfKind(Failure::Kind::timeout);
        Failure failure = failureOfKind(Failure::Kind::posix);
        failure.status = *failed.errorNumber();
        return failure;
    } catch (const TlsError &tls) {
        Failure failure = failureOfKind(Failure::Kind::tls);
        failure.status = tls.code();
        return failure;
    } catch (...) {
        return failureOfKind(Failure::Kind::broken);
    }
}

void RelayTunnel::openListener()
{
    // The relay connection ending from here on ends the tunnel; before the port is offered that
    // is a failure the owner hears of (`finish` tells it `broken`).
    connect(m_outer, &TlsStream::failed, this, [this] { finish(); });
    connect(m_outer, &QIODevice::readChannelFinished, this, [this] { endSource(m_fromRelay); });

    m_listener = new QTcpServer(this);
    m_listener->setMaxPendingConnections(1);
    if (!m_listener->listen(QHostAddress::LocalHost, 0) || m_listener->serverPort() == 0) {
        fail(failureOfKind(Failure::Kind::broken));
        return;
    }
    connect(m_listener, &QTcpServer::newConnection, this, &RelayTunnel::takeConnections);
    connect(m_listener, &QTcpServer::acceptError, this, [this] {
        if (!m_local)
            fail(failureOfKind(Failure::Kind::broken));
    });
    if (m_outer->hasReadEnded()) {
        // The relay let go together with its answer.
        finish();
        return;
    }
    m_deadline->stop();
    std::function<void(quint16)> ready = std::exchange(m_onReady, {});
    m_onFailed = {};
    if (ready)
        ready(m_listener->serverPort());
}

void RelayTunnel::takeConnections()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        if (m_ended || m_local) {
            // Only the first local connection is served.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_local = socket;
        m_local->setReadBufferSize(spliceChunk);
        splice();
    }
}

void RelayTunnel::splice()
{
    if (!m_local || !m_outer) {
        finish();
        return;
    }
    m_toRelay = Direction{m_local, m_outer};
    m_fromRelay = Direction{m_outer, m_local};
    connect(m_local, &QIODevice::readyRead, this, [this] { pump(m_toRelay); });
    connect(m_outer, &QIODevice::readyRead, this, [this] { pump(m_fromRelay); });
    // A write is in flight until the destination's buffer has drained into the system.
    connect(m_outer, &QIODevice::bytesWritten, this, [this] {
        if (m_outer->bytesToWrite() == 0) {
            m_toRelay.writing = false;
            pump(m_toRelay);
        }
    });
    connect(m_local, &QIODevice::bytesWritten, this, [this] {
        if (m_local->bytesToWrite() == 0) {
            m_fromRelay.writing = false;
            pump(m_fromRelay);
        }
    });
    connect(m_local, &QIODevice::readChannelFinished, this, [this] { endSource(m_toRelay); });
    connect(m_local, &QAbstractSocket::disconnected, this, [this] { endSource(m_toRelay); });
    connect(m_local, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            endSource(m_toRelay);
        else
            finish();
    });
    if (m_local->state() != QAbstractSocket::ConnectedState) {
        finish();
        return;
    }
    // What either side sent before the splice began is already waiting.
    if (m_outer->hasReadEnded())
        m_fromRelay.sourceEnded = true;
    pump(m_toRelay);
    pump(m_fromRelay);
}

void RelayTunnel::pump(Direction &direction)
{
    while (!m_ended && direction.from && !direction.writing) {
        if (direction.from->bytesAvailable() <= 0) {
            // Either side's end ends the whole tunnel, once what it sent has been passed on.
            if (direction.sourceEnded)
                finish();
            return;
        }
        const QByteArray bytes = direction.from->read(spliceChunk);
        if (bytes.isEmpty())
            continue;
        if (direction.to->write(bytes) != bytes.size()) {
            finish();
            return;
        }
        direction.writing = direction.to->bytesToWrite() > 0;
    }
}

void RelayTunnel::endSource(Direction &direction)
{
    if (m_ended)
        return;
    if (!direction.from) {
        // Not splicing yet: the relay connection ended while the port was offered.
        finish();
        return;
    }
    direction.sourceEnded = true;
    pump(direction);
}

void RelayTunnel::fail(const Failure &failure)
{
    std::function<void(const Failure &)> failed = std::exchange(m_onFailed, {});
    m_onReady = {};
    finish();
    if (failed)
        failed(failure);
}

void RelayTunnel::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    // Only possible between connected and the port being offered: the owner still waits for one
    // of its two callbacks, and hears that the tunnel broke.
    std::function<void(const Failure &)> failed = std::exchange(m_onFailed, {});
    m_onReady = {};
    m_deadline->stop();
    if (m_connector)
        m_connector->abort();
    if (m_outer)
        m_outer->close();
    if (m_listener)
        m_listener->close();
    if (m_local)
        m_local->close();
    std::shared_ptr<RelayTunnel> keep;   // released after the lock, possibly deleting later
    {
        std::lock_guard lock(liveMutex());
        keep = liveTunnels().take(this);
    }
    if (failed)
        failed(failureOfKind(Failure::Kind::broken));
}

} // namespace sayloom
