#pragma once

#include "foundation/Error.h"
#include "foundation/OnceContinuation.h"
#include "tls/TlsContext.h"

#include <QIODevice>
#include <QPointer>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace sayloom {

// The stream ended (the peer closed, or it was closed here) before the bytes asked for arrived.
class StreamClosed : public Error {
public:
    StreamClosed();
};

class TlsError : public Error {
public:
    enum class Reason {
        peerRefused,       // our check refused the peer's key or channel during the handshake
        handshakeFailed,   // any other failure of the handshake
        connectionFailed,  // TLS or the transport broke after the handshake
    };
    TlsError(Reason reason, QString detail, int code = 0);
    Reason reason() const { return m_reason; }
    // OpenSSL's reason code of the first error it queued (a received alert counts as 1000 plus the
    // alert's number); 0 when the transport rather than TLS failed.
    int code() const { return m_code; }
    // OpenSSL's or the transport's own words, for the log only.
    const QString &detail() const { return m_detail; }

private:
    Reason m_reason;
    QString m_detail;
    int m_code = 0;
};

// One TLS 1.3 connection over any byte stream: a TCP socket, or the plain side of another
// `TlsStream` (a companion connection inside a relayed one). OpenSSL works on memory buffers and the
// transport's signals drive it from the Qt event loop. Reading the plain side is either the
// `QIODevice` interface or the awaitables below; only one awaited read may be pending at a time.
class TlsStream : public QIODevice {
    Q_OBJECT

public:
    // Takes over the transport (it becomes this object's child). The transport must be open.
    TlsStream(std::shared_ptr<TlsContext> context, QIODevice *transport, QObject *parent = nullptr);
    ~TlsStream() override;

    // Completes when the handshake has; throws `TlsError`.
    QCoro::Task<> handshake();
    // Exactly `count` plain bytes; throws `StreamClosed` or `TlsError`.
    QCoro::Task<QByteArray> readExactly(qint64 count);
    // Hands the bytes to TLS in one piece, so that concurrent writers never interleave, and waits
    // while the transport holds a large backlog. Throws `StreamClosed` or `TlsError`.
    QCoro::Task<> writeAll(QByteArray bytes);

    bool isEncrypted() const { return m_state == State::established; }
    bool isFinished() const { return m_state == State::closed || m_state == State::failed; }
    // No more plain text will come: the peer closed, or the stream is finished.
    bool hasReadEnded() const { return m_readEnded || isFinished(); }
    const std::shared_ptr<TlsContext> &context() const { return m_context; }
    QIODevice *transport() const { return m_transport; }

    // What the handshake agreed and saw.
    std::optional<QByteArray> negotiatedALPN() const;
    // The fingerprint of the key in the peer's first certificate; nothing without a P-256 key.
    std::optional<QByteArray> peerFingerprint() const;
    // The server name the client sent (server side).
    std::optional<QByteArray> requestedServerName() const;
    bool sessionReused() const;
    // TLS 1.3 keying-material exporter without context.
    std::optional<QByteArray> exportKeyingMaterial(const QByteArray &label, int length) const;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    // Sends close_notify, closes the transport and ends every pending wait with `StreamClosed`.
    void close() override;

    // Called by the context's peer check when it refused the peer.
    void notePeerRefused() { m_peerRefused = true; }

Q_SIGNALS:
    void handshakeFinished();
    // TLS or the transport failed; the stream is finished.
    void failed(const QString &detail);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    enum class State { handshaking, established, closed, failed };

    void pump();
    void schedulePump();
    bool pullCiphertext();
    void flushCiphertext();
    struct OpenSslFailure {
        QString detail;
        int code = 0;
    };
    void fail(TlsError::Reason reason, const QString &detail, int code = 0);
    void fail(TlsError::Reason reason, const OpenSslFailure &failure) { fail(reason, failure.detail, failure.code); }
    void finishReading();
    void settleReader();
    void settleWriters();
    bool transportWritable() const;
    void onTransportEnded();
    void onTransportFailed(const QString &detail);
    // Empties OpenSSL's error queue of this thread.
    static OpenSslFailure openSslErrors();

    std::shared_ptr<TlsContext> m_context;
    QPointer<QIODevice> m_transport;
    UniqueSsl m_ssl;
    BIO *m_incoming = nullptr;   // ciphertext from the transport, owned by m_ssl
    BIO *m_outgoing = nullptr;   // ciphertext for the transport, owned by m_ssl
    State m_state = State::handshaking;
    bool m_transportEnded = false;   // the transport delivers no more bytes
    bool m_readEnded = false;        // no more plain text will come
    bool m_peerRefused = false;
    bool m_pumpScheduled = false;
    QByteArray m_plain;
    std::optional<TlsError> m_error;

    std::optional<OnceContinuation<bool>> m_handshakeWaiter;
    struct ReadWaiter {
        qint64 count = 0;
        OnceContinuation<QByteArray> continuation;
    };
    std::optional<ReadWaiter> m_readWaiter;
    QList<OnceContinuation<bool>> m_writeWaiters;
};

} // namespace sayloom
