#pragma once

#include "foundation/Cancellation.h"
#include "identity/PairingLink.h"
#include "identity/RemoteIdentity.h"
#include "records/HandshakeRecords.h"
#include "relay/RelayEntry.h"
#include "relay/RelayTunnel.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sayloom {

class FrameConnection;

// How a phone reaches its paired computer: one TLS connection pinned to the computer's key, straight
// to one of its addresses (all tried at once) or, when none answers, through its relays one host
// after another; and the one-time pairing exchange. Cancellation is the caller's token: it stops
// every attempt under way and fails the call with `CancellationError`.
namespace CompanionDialer {

struct Limits {
    // One direct attempt, and the inner connection of a relayed one, from start to ready.
    std::chrono::milliseconds connectTimeout{12'000};
    // One pairing attempt; the pairing exchange after it has the same limit again.
    std::chrono::milliseconds pairingTimeout{45'000};
    // When waiting is not final, how soon a refused or unreachable address is tried again.
    std::chrono::milliseconds waitingRetry{1'000};
    RelayTunnel::Limits tunnel;
};

// Told one line per failed direct or relayed attempt of `connect(MacRecord …)`, from whichever task
// ended it. Set it before dialling; it is read under a lock.
using LogFunction = std::function<void(const QString &line)>;
void setLog(LogFunction log);

// One connection attempt.
struct Attempt {
    QString host;                        // an IP literal or a host name
    qint64 port = 0;                     // 1 to 65535, else `noRoute` without opening anything
    QByteArray alpn;                     // the one channel asked for
    std::optional<QByteArray> pin;       // the computer's key fingerprint; absent accepts nobody
    std::optional<QString> relay;        // the relay's name, for a relayed connection
    std::shared_ptr<RelayTunnel> tunnel; // carried by the connection; cancelled when the attempt fails
    // Refused or unreachable ends the attempt at once; otherwise it is tried again until the limit.
    bool waitingIsFinal = true;
    std::chrono::milliseconds timeout{12'000};
    std::chrono::milliseconds waitingRetry{1'000};
};

// A ready connection whose agreed channel is the one asked for. Throws `CompanionError` (noRoute,
// timeout, pinRefused, malformed), `ConnectFailed` or `TlsError` unchanged, or `CancellationError`.
QCoro::Task<std::shared_ptr<FrameConnection>> connect(Attempt attempt, RemoteIdentity identity,
                                                      CancellationToken token = {});
// Straight to one address; waiting is final.
QCoro::Task<std::shared_ptr<FrameConnection>> direct(QString host, qint64 port, RemoteIdentity identity,
                                                     QByteArray alpn, std::optional<QByteArray> pin,
                                                     CancellationToken token = {}, Limits limits = {});
// Through one host of a relay: the tunnel first (`relayRefused`, `timeout`, `closed` or
// `CancellationError` when it fails), then the pinned connection inside it.
QCoro::Task<std::shared_ptr<FrameConnection>> relayed(RelayEntry entry, QString host, QByteArray relayID,
                                                      QByteArray ticket, RemoteIdentity identity,
                                                      std::optional<QByteArray> pin, QByteArray alpn,
                                                      CancellationToken token = {}, Limits limits = {});
// To a paired computer: every address at once, then (with `useRelay`) its relays in order.
// `pinRefused` wins over every other failure; otherwise the last one is reported, `noRoute` when
// there was nothing to try.
QCoro::Task<std::shared_ptr<FrameConnection>> connect(MacRecord record, RemoteIdentity identity, QByteArray alpn,
                                                      bool useRelay, CancellationToken token = {},
                                                      Limits limits = {});

// Runs every attempt at once and returns the first connection; later ones are closed, the rest are
// cancelled through their tokens, and the call returns only when every attempt has ended.
using AttemptFunction = std::function<QCoro::Task<std::shared_ptr<FrameConnection>>(CancellationToken)>;
QCoro::Task<std::shared_ptr<FrameConnection>> firstReady(QList<AttemptFunction> attempts,
                                                         CancellationToken token = {});

// Pairs with the computer of a scanned link: its addresses one after another on the pairing channel,
// pinned to the link's fingerprint, then the secret, name and model, under the pairing limit.
// Throws `CompanionError` (noRoute, pinRefused, timeout, remote, malformed), the frame layer's and the
// network's errors, or `CancellationError`.
QCoro::Task<MacRecord> pair(CompanionWire::PairingLink link, RemoteIdentity identity, QString name, QString model,
                            CancellationToken token = {}, Limits limits = {});

} // namespace CompanionDialer

} // namespace sayloom
