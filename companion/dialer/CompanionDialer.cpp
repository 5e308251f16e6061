#include "dialer/CompanionDialer.h"

#include "foundation/OnceContinuation.h"
#include "identity/Base64URL.h"
#include "session/CompanionSession.h"
#include "tls/CompanionTLS.h"
#include "tls/TcpOptions.h"
#include "tls/TlsStream.h"
#include "wire/CompanionError.h"
#include "wire/CompanionWire.h"
#include "wire/ConnectionWatchdog.h"
#include "wire/FrameConnection.h"
#include "wire/PinFlag.h"

#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <QCoroTimer>

#include <mutex>
#include <stop_token>

namespace sayloom::CompanionDialer {

namespace {

constexpr qint64 pairingReplyLimit = 64 * 1024;

std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogFunction &logFunction()
{
    static LogFunction log;
    return log;
}

void report(const QString &line)
{
    LogFunction log;
    {
        std::lock_guard lock(logMutex());
        log = logFunction();
    }
    if (log)
        log(line);
}

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("неизвестная ошибка");
    }
}

bool isPinRefused(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CompanionError &e) {
        return e.kind() == CompanionError::Kind::pinRefused;
    } catch (...) {
        return false;
    }
}

// The remembered error of a sequence of attempts: a pin refusal, once seen, stays.
void remember(std::exception_ptr &remembered, std::exception_ptr error)
{
    if (!isPinRefused(remembered))
        remembered = std::move(error);
}

// The network side of one attempt: TCP (again and again while waiting is not final), then the TLS
// handshake. Reports into the attempt's one-shot outcome; deleting it cancels everything under way.
class DialAttempt : public QObject {
public:
    DialAttempt(Attempt attempt, std::shared_ptr<TlsContext> context, std::shared_ptr<PinFlag> pinFlag,
                OnceContinuation<bool> outcome)
        : m_attempt(std::move(attempt)),
          m_context(std::move(context)),
          m_pinFlag(std::move(pinFlag)),
          m_outcome(std::move(outcome))
    {
    }

    void start() { run(this); }
    std::unique_ptr<TlsStream> takeStream() { return std::move(m_stream); }

private:
    static QCoro::Task<> run(DialAttempt *attempt)
    {
        QPointer<DialAttempt> self(attempt);
        const OnceContinuation<bool> outcome = attempt->m_outcome;
        const std::shared_ptr<PinFlag> pinFlag = attempt->m_pinFlag;
        while (true) {
            auto *connector = new TcpConnector(self->m_attempt.host, quint16(self->m_attempt.port),
                                               TcpOptions::connectLimit, self);
            std::unique_ptr<QTcpSocket> socket;
            bool retry = false;
            try {
                socket = co_await connector->connect();
            } catch (const ConnectFailed &failed) {
                // Refused or unreachable is the network's "waiting": final, or tried again later.
                retry = self && failed.isTransient() && !self->m_attempt.waitingIsFinal && !pinFlag->isSet();
                if (!retry)
                    outcome.fail(std::current_exception());
            } catch (...) {
                outcome.fail(std::current_exception());
            }
            if (!self)
                co_return;
            connector->deleteLater();
            if (retry) {
                const std::chrono::milliseconds pause = self->m_attempt.waitingRetry;
                co_await QCoro::sleepFor(pause);
                if (!self)
                    co_return;
                continue;
            }
            if (!socket)
                co_return;
            self->m_stream = std::make_unique<TlsStream>(self->m_context, socket.release());
            TlsStream *stream = self->m_stream.get();
            try {
                co_await stream->handshake();
                outcome.resume(true);
            } catch (...) {
                if (pinFlag->isSet())
                    outcome.fail(std::make_exception_ptr(CompanionError(CompanionError::Kind::pinRefused)));
                else
                    outcome.fail(std::current_exception());
            }
            co_return;
        }
    }

    const Attempt m_attempt;
    const std::shared_ptr<TlsContext> m_context;
    const std::shared_ptr<PinFlag> m_pinFlag;
    const OnceContinuation<bool> m_outcome;
    std::unique_ptr<TlsStream> m_stream;
};

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

std::exception_ptr tunnelFailure(const RelayTunnel::Failure &failure)
{
    using Kind = RelayTunnel::Failure::Kind;
    switch (failure.kind) {
    case Kind::relay:
        return std::make_exception_ptr(CompanionError::relayRefused(failure.code, failure.retryAfter));
    case Kind::timeout:
        return std::make_exception_ptr(CompanionError(CompanionError::Kind::timeout));
    case Kind::cancelled:
        return std::make_exception_ptr(CancellationError());
    case Kind::tls:
    case Kind::posix:
    case Kind::broken:
        break;
    }
    return std::make_exception_ptr(CompanionError(CompanionError::Kind::closed));
}

// The errors of a direct race, in the order the attempts ended.
class ErrorBox {
public:
    void append(std::exception_ptr error)
    {
        std::lock_guard lock(m_mutex);
        m_errors.append(std::move(error));
    }
    // The first pin refusal, else the last error; nothing when none was recorded.
    std::exception_ptr best() const
    {
        std::lock_guard lock(m_mutex);
        for (const std::exception_ptr &error : m_errors) {
            if (isPinRefused(error))
                return error;
        }
        return m_errors.isEmpty() ? std::exception_ptr() : m_errors.constLast();
    }

private:
    mutable std::mutex m_mutex;
    QList<std::exception_ptr> m_errors;
};

struct Race {
    std::vector<std::stop_source> sources;
    ErrorBox errors;
    std::shared_ptr<FrameConnection> winner;
    int running = 0;
    OnceContinuation<bool> allEnded;
};

QCoro::Task<> runInRace(std::shared_ptr<Race> race, AttemptFunction attempt, std::size_t index)
{
    try {
        const CancellationToken token(race->sources[index].get_token());
        std::shared_ptr<FrameConnection> connection = co_await attempt(token);
        if (!race->winner) {
            race->winner = std::move(connection);
            for (std::size_t other = 0; other < race->sources.size(); ++other) {
                if (other != index)
                    race->sources[other].request_stop();
            }
        } else {
            connection->cancel();
        }
    } catch (...) {
        race->errors.append(std::current_exception());
    }
    if (--race->running == 0)
        race->allEnded.resume(true);
}

QCoro::Task<std::shared_ptr<FrameConnection>> directLogged(QString host, qint64 port, RemoteIdentity identity,
                                                           QByteArray alpn, std::optional<QByteArray> pin,
                                                           CancellationToken token, Limits limits)
{
    try {
        co_return co_await direct(host, port, std::move(identity), alpn, std::move(pin), std::move(token), limits);
    } catch (...) {
        report(QStringLiteral("direct %1:%2 %3: %4")
                   .arg(host)
                   .arg(port)
                   .arg(QString::fromLatin1(alpn), describe(std::current_exception())));
        throw;
    }
}

MacRecord readPairingReply(const QByteArray &payload, const CompanionWire::PairingLink &link)
{
    const std::optional<QJsonObject> reply = CompanionWire::decodeJSON(payload);
    if (!reply)
        throw CompanionError(CompanionError::Kind::malformed);
    if (reply->value(u"err").isObject()) {
        const QJsonObject err = reply->value(u"err").toObject();
        const QJsonValue code = err.value(u"code");
        const QJsonValue message = err.value(u"message");
        throw CompanionError::remote(code.isString() ? code.toString() : QStringLiteral("refused"),
                                     message.isString() ? message.toString() : QString());
    }
    if (!reply->value(u"ok").isObject())
        throw CompanionError(CompanionError::Kind::malformed);
    const QJsonValue macName = reply->value(u"ok").toObject().value(u"macName");
    MacRecord record;
    record.fingerprint = Base64URL::encode(link.fingerprint);
    if (macName.isString() && !macName.toString().isEmpty())
        record.name = macName.toString();
    else if (!link.macName.isEmpty())
        record.name = link.macName;
    else
        record.name = Hello().macName;   // the name of a computer that gave none
    record.addresses = link.addresses;
    record.port = link.port;
    return record;
}

QCoro::Task<MacRecord> exchangePairing(std::shared_ptr<FrameConnection> connection, CompanionWire::PairingLink link,
                                       QString name, QString model, std::chrono::milliseconds limit)
{
    // A computer that completes TLS and then says nothing must not hold the phone.
    ConnectionWatchdog watchdog(connection, limit);
    std::exception_ptr failure;
    MacRecord record;
    try {
        QJsonObject request;
        request.insert(QStringLiteral("secret"), Base64URL::encode(link.secret));
        request.insert(QStringLiteral("name"), name);
        request.insert(QStringLiteral("model"), model);
        co_await connection->sendJSON(request);
        const QByteArray payload = co_await connection->receive(pairingReplyLimit);
        watchdog.stop();
        record = readPairingReply(payload, link);
    } catch (...) {
        failure = std::current_exception();
    }
    watchdog.stop();
    // The pairing connection is never handed on.
    connection->cancel();
    if (failure)
        watchdog.rethrow(failure);
    co_return record;
}

} // namespace

void setLog(LogFunction log)
{
    std::lock_guard lock(logMutex());
    logFunction() = std::move(log);
}

QCoro::Task<std::shared_ptr<FrameConnection>> connect(Attempt attempt, RemoteIdentity identity,
                                                      CancellationToken token)
{
    const std::shared_ptr<RelayTunnel> tunnel = attempt.tunnel;
    const auto cancelTunnel = [&tunnel] {
        if (tunnel)
            tunnel->cancel();
    };
    // Never clamped: a port outside the range names no address.
    if (attempt.port < 1 || attempt.port > 65535) {
        cancelTunnel();
        throw CompanionError(CompanionError::Kind::noRoute);
    }

    auto pinFlag = std::make_shared<PinFlag>();
    // An absent pin accepts nobody.
    const TlsContext::VerifyFunction pinned = CompanionTLS::pinnedTo(attempt.pin.value_or(QByteArray()));
    std::shared_ptr<TlsContext> context = CompanionTLS::context(
        identity, CompanionTLS::Client{attempt.alpn},
        [pinned, pinFlag](const std::optional<QByteArray> &fingerprint, const std::optional<QByteArray> &alpn) {
            const bool accepted = pinned(fingerprint, alpn);
            if (!accepted)
                pinFlag->set();
            return accepted;
        });

    // Of the deadline, the network and the caller's cancellation, the first to answer decides.
    OnceContinuation<bool> outcome;
    QFuture<bool> ready = outcome.future();
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [outcome] {
        outcome.fail(std::make_exception_ptr(CompanionError(CompanionError::Kind::timeout)));
    });
    deadline.start(attempt.timeout);
    std::unique_ptr<DialAttempt, DeleteLater> network(new DialAttempt(attempt, context, pinFlag, outcome));
    const std::stop_callback onCancel(token.stopToken(), [outcome] {
        outcome.fail(std::make_exception_ptr(CancellationError()));
    });
    if (!token.isCancelled())
        network->start();

    std::exception_ptr failure;
    try {
        co_await ready;
    } catch (...) {
        failure = std::current_exception();
    }
    deadline.stop();
    if (failure) {
        network.reset();   // closes the connection under way
        cancelTunnel();
        std::rethrow_exception(failure);
    }
    std::unique_ptr<TlsStream> stream = network->takeStream();
    network.reset();
    if (CompanionTLS::negotiatedALPN(*stream) != attempt.alpn) {
        stream->close();
        cancelTunnel();
        throw CompanionError(CompanionError::Kind::malformed);
    }
    std::function<void()> stopTunnel;
    if (tunnel)
        stopTunnel = [tunnel] { tunnel->cancel(); };
    co_return std::make_shared<FrameConnection>(std::move(stream), attempt.relay, std::move(stopTunnel));
}

QCoro::Task<std::shared_ptr<FrameConnection>> direct(QString host, qint64 port, RemoteIdentity identity,
                                                     QByteArray alpn, std::optional<QByteArray> pin,
                                                     CancellationToken token, Limits limits)
{
    Attempt attempt;
    attempt.host = std::move(host);
    attempt.port = port;
    attempt.alpn = std::move(alpn);
    attempt.pin = std::move(pin);
    attempt.waitingIsFinal = true;
    attempt.timeout = limits.connectTimeout;
    co_return co_await connect(std::move(attempt), std::move(identity), std::move(token));
}

QCoro::Task<std::shared_ptr<FrameConnection>> relayed(RelayEntry entry, QString host, QByteArray relayID,
                                                      QByteArray ticket, RemoteIdentity identity,
                                                      std::optional<QByteArray> pin, QByteArray alpn,
                                                      CancellationToken token, Limits limits)
{
    const std::shared_ptr<RelayTunnel> tunnel =
        RelayTunnel::create(entry, std::move(host), std::move(relayID), std::move(ticket), alpn, limits.tunnel);
    OnceContinuation<quint16> offered;
    QFuture<quint16> port = offered.future();
    tunnel->setOnReady([offered](quint16 loopbackPort) { offered.resume(loopbackPort); });
    tunnel->setOnFailed([offered](const RelayTunnel::Failure &failure) { offered.fail(tunnelFailure(failure)); });
    std::optional<quint16> loopbackPort;
    {
        // The tunnel tells one of its two callbacks in every case, a cancel included.
        const std::stop_callback onCancel(token.stopToken(), [tunnel] { tunnel->cancel(); });
        tunnel->start();
        loopbackPort = co_await port;
    }
    Attempt attempt;
    attempt.host = QStringLiteral("127.0.0.1");
    attempt.port = *loopbackPort;
    attempt.alpn = std::move(alpn);
    attempt.pin = std::move(pin);
    attempt.relay = entry.name;
    attempt.tunnel = tunnel;
    attempt.waitingIsFinal = true;
    attempt.timeout = limits.connectTimeout;
    try {
        co_return co_await connect(std::move(attempt), std::move(identity), std::move(token));
    } catch (const CompanionError &) {
        throw;
    } catch (const CancellationError &) {
        throw;
    } catch (...) {
        // The tunnel broke under the inner connection, or the inner TLS failed at the socket.
        throw CompanionError(CompanionError::Kind::closed);
    }
}

QCoro::Task<std::shared_ptr<FrameConnection>> connect(MacRecord record, RemoteIdentity identity, QByteArray alpn,
                                                      bool useRelay, CancellationToken token, Limits limits)
{
    // A fingerprint that does not decode pins nothing, and every attempt ends refused.
    const QByteArray pin = Base64URL::decode(record.fingerprint).value_or(QByteArray());
    std::exception_ptr remembered;

    if (!record.addresses.isEmpty()) {
        QList<AttemptFunction> attempts;
        for (const QString &address : record.addresses) {
            attempts.append([address, port = record.port, identity, alpn, pin, limits](CancellationToken attemptToken) {
                return directLogged(address, port, identity, alpn, pin, std::move(attemptToken), limits);
            });
        }
        try {
            co_return co_await firstReady(std::move(attempts), token);
        } catch (...) {
            remembered = std::current_exception();
        }
    }

    const QByteArray ticket = record.relay ? record.relay->ticketData() : QByteArray();
    if (useRelay && record.relay && !ticket.isEmpty()) {
        for (const RelayEntry &entry : record.relay->relays) {
            const std::optional<QByteArray> relayID = record.relay->relayID(entry.name);
            if (!relayID)
                break;   // the key is the same for every relay
            for (const QString &host : entry.hosts) {
                token.throwIfCancelled();
                try {
                    co_return co_await relayed(entry, host, *relayID, ticket, identity, pin, alpn, token, limits);
                } catch (...) {
                    const std::exception_ptr error = std::current_exception();
                    report(QStringLiteral("relay %1 %2 %3: %4")
                               .arg(entry.name, host, QString::fromLatin1(alpn), describe(error)));
                    remember(remembered, error);
                }
            }
        }
    }
    if (remembered)
        std::rethrow_exception(remembered);
    throw CompanionError(CompanionError::Kind::noRoute);
}

QCoro::Task<std::shared_ptr<FrameConnection>> firstReady(QList<AttemptFunction> attempts, CancellationToken token)
{
    if (attempts.isEmpty())
        throw CompanionError(CompanionError::Kind::noRoute);
    auto race = std::make_shared<Race>();
    race->sources.resize(std::size_t(attempts.size()));
    race->running = int(attempts.size());
    QFuture<bool> allEnded = race->allEnded.future();
    {
        const std::stop_callback onCancel(token.stopToken(), [race] {
            for (std::stop_source &source : race->sources)
                source.request_stop();
        });
        for (qsizetype i = 0; i < attempts.size(); ++i)
            runInRace(race, attempts[i], std::size_t(i));
        // Every attempt has ended before the call returns: none outlives it.
        co_await allEnded;
    }
    if (race->winner)
        co_return race->winner;
    if (const std::exception_ptr best = race->errors.best())
        std::rethrow_exception(best);
    throw CompanionError(CompanionError::Kind::noRoute);
}

QCoro::Task<MacRecord> pair(CompanionWire::PairingLink link, RemoteIdentity identity, QString name, QString model,
                            CancellationToken token, Limits limits)
{
    if (link.addresses.isEmpty())
        throw CompanionError(CompanionError::Kind::noRoute);
    std::exception_ptr remembered;
    std::shared_ptr<FrameConnection> connection;
    for (const QString &address : link.addresses) {
        Attempt attempt;
        attempt.host = address;
        attempt.port = link.port;
        attempt.alpn = CompanionWire::pairALPN;
        attempt.pin = link.fingerprint;
        attempt.waitingIsFinal = false;
        attempt.timeout = limits.pairingTimeout;
        attempt.waitingRetry = limits.waitingRetry;
        try {
            connection = co_await connect(std::move(attempt), identity, token);
            break;
        } catch (...) {
            remember(remembered, std::current_exception());
        }
    }
    if (!connection)
        std::rethrow_exception(remembered);
    // From here on no other address is tried, whatever happens.
    co_return co_await exchangePairing(std::move(connection), std::move(link), std::move(name), std::move(model),
                                       limits.pairingTimeout);
}

} // namespace sayloom::CompanionDialer
