#pragma once

#include "CompanionTestPeers.h"
#include "TestRelay.h"
#include "crypto/OpenSslHandles.h"
#include "identity/PairingLink.h"
#include "records/HandshakeRecords.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>

#include <QCoroTask>

#include <optional>

namespace sayloom::testing {

// Descriptors this process holds open (sockets, pipes, files).
int openDescriptorCount();

// A relay that answers a phone's dial as each test says; the test then plays on its end of the
// phone's connection (as the computer, once it has sent connected).
class ScriptedRelay {
public:
    ScriptedRelay();
    RelayEntry entry() const;
    // Takes the phone's connection and reads its dial.
    void acceptDial();

    RemoteIdentity identity;
    std::shared_ptr<TlsContext> context;
    LoopbackListener listener;
    std::unique_ptr<TlsStream> phone;
    RelayWire::Dial dial;
};

// The computer's side of the companion channels for tests, on a real TLS listener: pairing with a
// one-time secret, a session that answers hello, ping, a few archive operations and the upload
// announcements and pushes events, a blob channel that serves clips and takes uploads with a resume
// offset and a SHA-256 check, and a control link to a test relay through which relayed phones
// arrive. Only paired phones may open the session and blob channels.
class StubComputer : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString host = QStringLiteral("127.0.0.1");
        QString name = QStringLiteral("Рабочий компьютер");
        // Accepts TCP connections and never answers (no TLS at all).
        bool silent = false;
        // Agrees on no channel in the handshake.
        bool agreeNoChannel = false;
        // The computer's key; a fresh one when absent.
        std::optional<RemoteIdentity> identity;
        // 0: any free port.
        quint16 port = 0;
    };

    explicit StubComputer(Options options);
    StubComputer() : StubComputer(Options()) {}
    ~StubComputer() override;

    quint16 port() const { return m_port; }
    const RemoteIdentity &identity() const { return m_identity; }
    // The link the computer shows for pairing, with its one-time secret.
    CompanionWire::PairingLink pairingLink() const;
    const QByteArray &secret() const { return m_secret; }
    // The phone's record as the pairing gives it, with this computer's relay access when it has one.
    MacRecord record() const;
    void addPairedPhone(const QByteArray &fingerprint) { m_pairedPhones.insert(fingerprint); }
    bool isPaired(const QByteArray &fingerprint) const { return m_pairedPhones.contains(fingerprint); }

    // Pairing: what the phones sent, and what is answered instead of the real reply (an empty
    // reply: the connection is closed without one; nothing at all when `pairingSilent`).
    QList<QJsonObject> pairingRequests;
    std::optional<QByteArray> pairingReply;
    bool pairingSilent = false;

    // Session.
    int pingsAnswered = 0;
    QList<QJsonObject> requests;   // every session request but pings
    void pushEvent(const QString &name, const QJsonObject &fields);
    int sessionCount() const;

    // Blob channel.
    struct Upload {
        qint64 size = 0;
        QString sha256;
        QByteArray received;
        QString state = QStringLiteral("receiving");
        std::optional<QString> meetingID;
    };
    QHash<QString, Upload> uploads;
    // Drops the blob connection once this many chunks of an upload have arrived (once).
    std::optional<int> cutUploadAfterChunks;
    QList<QJsonObject> clipRequests;
    // The excerpt a clip request gets.
    static QByteArray clipBytes(const QString &meetingID, double start, double end);

    // Stops taking direct connections; the port stays closed.
    void closeDirectPort();
    // Opens a control link to the relay and takes the phones it announces. Waits for ready.
    QCoro::Task<> joinRelay(TestRelay &relay);
    RelayAccess relayAccess() const { return m_relayAccess.value_or(RelayAccess()); }
    int relayedArrivals() const { return m_relayedArrivals; }

private:
    void takeConnections();
    QCoro::Task<> serve(QPointer<TlsStream> stream);
    QCoro::Task<> servePairing(QPointer<TlsStream> stream);
    QCoro::Task<> serveSession(QPointer<TlsStream> stream);
    QCoro::Task<> serveBlob(QPointer<TlsStream> stream);
    QCoro::Task<> serveControlLink(QPointer<TlsStream> link, TestRelay *relay);
    QCoro::Task<> acceptRelayed(RelayWire::Incoming incoming, RelayEntry entry);
    QJsonObject answer(const QString &op, const QJsonObject &args);
    QJsonObject uploadState(const QString &uploadID) const;
    void drop(TlsStream *stream);

    Options m_options;
    RemoteIdentity m_identity;
    QByteArray m_secret;
    std::shared_ptr<TlsContext> m_context;
    QTcpServer m_server;
    quint16 m_port = 0;
    QSet<QByteArray> m_pairedPhones;
    QList<QPointer<TlsStream>> m_sessions;
    QList<QTcpSocket *> m_silentSockets;
    KeyPointer m_relayKey;
    QByteArray m_ticket;
    std::optional<RelayAccess> m_relayAccess;
    int m_relayedArrivals = 0;
};

} // namespace sayloom::testing
