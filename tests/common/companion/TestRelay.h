#pragma once

#include "CompanionTestPeers.h"
#include "relay/RelayEntry.h"
#include "relay/RelayWire.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

namespace sayloom::testing {

// A relay server of our own for tests, speaking the relay's side of the protocol on loopback: a
// pinned P-256 certificate, the three ALPN ids, hello with a fresh nonce, auth checked with Ed25519
// over its own exporter, ready with the identifier computed from the auth, pings both ways, random
// extensions, unknown optional frames on request, dials announced to the computer as incoming, and
// accepted phones spliced to the computer's data connection byte for byte.
class TestRelay : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString name = QStringLiteral("test-relay");
        std::uint64_t helloFeatures = RelayWire::ed25519Feature;
        std::uint16_t pingEvery = 15;
        std::uint16_t maxSessions = 8;
        // Frames of unknown optional kinds sent in front of hello.
        int unknownFramesBeforeHello = 0;
        // Used instead of a random nonce when given (32 bytes).
        std::optional<QByteArray> nonce;
    };

    explicit TestRelay(Options options);
    TestRelay() : TestRelay(Options()) {}
    ~TestRelay() override;

    quint16 port() const { return m_listener.port(); }
    const QByteArray &pin() const { return m_identity.fingerprint(); }
    const Options &options() const { return m_options; }
    // This relay as an entry: its name, 127.0.0.1, its port and its pin.
    RelayEntry entry() const;

    // Computers whose auth was accepted, by relay identifier.
    QList<QByteArray> connectedMacs() const { return m_controlLinks.keys(); }
    int refusedAuthCount() const { return m_refusedAuths; }
    const QList<std::uint64_t> &pongs() const { return m_pongs; }
    const QList<RelayWire::Message> &receivedOnControlLinks() const { return m_received; }
    int splicedCount() const { return m_spliced; }

    // Sends a message, or raw bytes (oversize or malformed frames), on a computer's control link.
    bool sendToMac(const QByteArray &relayID, const RelayWire::Message &message);
    bool sendRawToMac(const QByteArray &relayID, const QByteArray &bytes);
    // Ends a computer's control link cleanly (close_notify, then the TCP close).
    bool closeMac(const QByteArray &relayID);
    // Sends ping n on a computer's control link; the pong shows in `pongs()`.
    bool ping(const QByteArray &relayID, std::uint64_t n);

Q_SIGNALS:
    void macReady(const QByteArray &relayID);
    void authRefused();
    void pongReceived(std::uint64_t n);

private:
    struct PendingPhone {
        QPointer<TlsStream> phone;
        QByteArray relayID;
    };

    void acceptConnections();
    QCoro::Task<> serve(TlsStream *stream);
    QCoro::Task<> serveControlLink(TlsStream *link);
    QCoro::Task<> serveDevice(TlsStream *phone);
    QCoro::Task<> serveData(TlsStream *data);
    void splice(TlsStream *a, TlsStream *b);
    void drop(TlsStream *stream);

    Options m_options;
    RemoteIdentity m_identity;
    std::shared_ptr<TlsContext> m_context;
    LoopbackListener m_listener;
    QHash<QByteArray, QPointer<TlsStream>> m_controlLinks;
    QHash<QByteArray, PendingPhone> m_pendingPhones;   // by token
    int m_refusedAuths = 0;
    int m_spliced = 0;
    QList<std::uint64_t> m_pongs;
    QList<RelayWire::Message> m_received;
    bool m_stopping = false;
};

} // namespace sayloom::testing
