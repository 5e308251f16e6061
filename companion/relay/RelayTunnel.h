#pragma once

#include "relay/RelayEntry.h"
#include "tls/TcpOptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;
class QTcpServer;
class QTcpSocket;
class QTimer;

namespace sayloom {

class TlsStream;

struct RelayTunnelLimits {
    std::chrono::milliseconds setup{25'000};   // from start until the loopback port is offered
    std::chrono::milliseconds connect = TcpOptions::connectLimit;
};

// The phone's end of a relayed connection: dials a relay, asks it to join this phone to one
// computer, and offers the joined stream on a port of 127.0.0.1 for one local connection. The
// companion TLS then runs end to end inside; the relay only sees ciphertext. Lives and works on the
// thread that created it; `start` and `cancel` only post work there. A started tunnel keeps itself
// alive until it has finished.
class RelayTunnel : public QObject, public std::enable_shared_from_this<RelayTunnel> {
    Q_OBJECT

public:
    struct Failure {
        enum class Kind {
            tls,        // TLS with the relay failed (its key not among the pins included); `status`
                        // is OpenSSL's reason code
            relay,      // the relay answered dial with error (`code`, `retryAfter`)
            posix,      // the relay connection failed with a system error (`status`) other than a
                        // time-out
            timeout,    // setup took too long, or the relay connection timed out
            broken,     // anything else: bad port, unexpected answer, listener trouble, name
                        // resolution, the relay connection ending under it
            cancelled,  // the owner cancelled the tunnel
        };
        Kind kind = Kind::broken;
        int status = 0;
        std::uint16_t code = 0;
        std::uint16_t retryAfter = 0;

        bool operator==(const Failure &) const = default;
    };

    using Limits = RelayTunnelLimits;

    // One read of either side moves at most this much; one write per direction is in flight.
    static constexpr qint64 spliceChunk = 256 * 1024;

    // `relayID` names the computer at this relay, `service` is the companion ALPN id the phone will
    // speak inside.
    static std::shared_ptr<RelayTunnel> create(RelayEntry relay, QString host, QByteArray relayID,
                                               QByteArray ticket, QByteArray service, Limits limits = {});
    ~RelayTunnel() override;

    // Of the two at most one is ever called, once, on the tunnel's thread. Set them before `start`.
    void setOnReady(std::function<void(quint16 port)> handler) { m_onReady = std::move(handler); }
    void setOnFailed(std::function<void(const Failure &)> handler) { m_onFailed = std::move(handler); }

    // Once.
    void start();
    // From any thread, any number of times: before the port is offered `onFailed(cancelled)`,
    // afterwards a silent end.
    void cancel();

    const RelayEntry &relay() const { return m_relay; }
    const QString &host() const { return m_host; }
    // On the tunnel's thread.
    bool hasEnded() const { return m_ended; }

    // Tunnels started and not yet finished, in this process.
    static int liveCount();

private:
    RelayTunnel(RelayEntry relay, QString host, QByteArray relayID, QByteArray ticket, QByteArray service,
                Limits limits);

    struct Direction {
        QIODevice *from = nullptr;
        QIODevice *to = nullptr;
        bool writing = false;       // a write waits to leave the destination's buffer
        bool sourceEnded = false;
    };

    static QCoro::Task<> begin(std::shared_ptr<RelayTunnel> self);
    void openListener();
    void takeConnections();
    void splice();
    void pump(Direction &direction);
    void endSource(Direction &direction);
    void fail(const Failure &failure);
    void finish();
    static Failure failureOf(const std::exception_ptr &error);

    const RelayEntry m_relay;
    const QString m_host;
    const QByteArray m_relayID;
    const QByteArray m_ticket;
    const QByteArray m_service;
    const Limits m_limits;

    TcpConnector *m_connector = nullptr;
    TlsStream *m_outer = nullptr;
    QTcpServer *m_listener = nullptr;
    QTcpSocket *m_local = nullptr;
    QTimer *m_deadline = nullptr;
    bool m_started = false;
    bool m_ended = false;
    std::function<void(quint16)> m_onReady;
    std::function<void(const Failure &)> m_onFailed;
    Direction m_toRelay;
    Direction m_fromRelay;
};

} // namespace sayloom
