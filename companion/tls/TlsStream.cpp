#include "tls/TlsStream.h"

#include "identity/SPKI.h"

#include "tls/TcpOptions.h"

#include <QAbstractSocket>
#include <QMetaObject>
#include <QTimer>

#include <openssl/err.h>

#include <cstring>

namespace sayloom {

namespace {

// How much ciphertext is taken from the transport ahead of OpenSSL, and how much plain text is
// decrypted ahead of the reader: the rest waits in the transport, whose own bounded buffer then
// holds back the peer.
constexpr qint64 ciphertextAhead = 64 * 1024;
constexpr qint64 plainAhead = 1024 * 1024;
// A writer waits while the transport holds more than this.
constexpr qint64 writeBacklog = 256 * 1024;

QString reasonMessage(TlsError::Reason reason)
{
    switch (reason) {
    case TlsError::Reason::peerRefused:
        return QStringLiteral("Собеседник предъявил не тот ключ, соединение отклонено.");
    case TlsError::Reason::handshakeFailed:
        return QStringLiteral("Не удалось установить защищённое соединение.");
    case TlsError::Reason::connectionFailed:
        return QStringLiteral("Защищённое соединение прервалось.");
    }
    return {};
}

} // namespace

StreamClosed::StreamClosed() : Error(QStringLiteral("Соединение закрыто.")) {}

TlsError::TlsError(Reason reason, QString detail, int code)
    : Error(reasonMessage(reason)), m_reason(reason), m_detail(std::move(detail)), m_code(code)
{
}

TlsStream::TlsStream(std::shared_ptr<TlsContext> context, QIODevice *transport, QObject *parent)
    : QIODevice(parent), m_context(std::move(context)), m_transport(transport)
{
    m_ssl.reset(SSL_new(m_context->handle()));
    m_incoming = BIO_new(BIO_s_mem());
    m_outgoing = BIO_new(BIO_s_mem());
    SSL_set_bio(m_ssl.get(), m_incoming, m_outgoing);
    SSL_set_app_data(m_ssl.get(), this);
    if (m_context->settings().role == TlsContext::Role::client) {
        const QByteArray &serverName = m_context->settings().serverName;
        if (!serverName.isEmpty())
            SSL_set_tlsext_host_name(m_ssl.get(), serverName.constData());
        SSL_set_connect_state(m_ssl.get());
    } else {
        SSL_set_accept_state(m_ssl.get());
    }

    transport->setParent(this);
    connect(transport, &QIODevice::readyRead, this, &TlsStream::pump);
    connect(transport, &QIODevice::readChannelFinished, this, &TlsStream::onTransportEnded);
    connect(transport, &QIODevice::bytesWritten, this, [this](qint64 written) {
        settleWriters();
        Q_EMIT bytesWritten(written);
    });
    if (auto *socket = qobject_cast<QAbstractSocket *>(transport)) {
        connect(socket, &QAbstractSocket::disconnected, this, &TlsStream::onTransportEnded);
        // A socket that stops being connected never drains what waits to be written.
        connect(socket, &QAbstractSocket::stateChanged, this, &TlsStream::settleWriters);
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError)
                onTransportEnded();
            else
                onTransportFailed(socket->errorString());
        });
    } else if (auto *inner = qobject_cast<TlsStream *>(transport)) {
        connect(inner, &TlsStream::failed, this, &TlsStream::onTransportFailed);
        connect(inner, &QIODevice::aboutToClose, this, &TlsStream::onTransportEnded);
    }
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    // The client's hello leaves, and bytes the transport already holds are read, once the caller
    // has had the chance to connect to this object's signals.
    schedulePump();
}

TlsStream::~TlsStream()
{
    if (m_transport) {
        m_transport->disconnect(this);
        auto *socket = qobject_cast<QAbstractSocket *>(m_transport.data());
        if (socket && socket->state() == QAbstractSocket::ClosingState) {
            // A closing socket still sends what it holds (the last message, close_notify); deleting
            // it now would throw that away. It deletes itself once gone, or at the latest after the
            // time in which TCP gives up on unacknowledged data anyway.
            socket->setParent(nullptr);
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(std::chrono::milliseconds(TcpOptions::userTimeoutMilliseconds) * 2, socket,
                               &QObject::deleteLater);
        } else {
            delete m_transport.data();
        }
    }
    m_state = State::closed;
    finishReading();
}

QCoro::Task<> TlsStream::handshake()
{
    if (m_state == State::established)
        co_return;
    if (m_error)
        throw *m_error;
    if (m_state == State::closed)
        throw StreamClosed();
    if (!m_handshakeWaiter)
        m_handshakeWaiter.emplace();
    QFuture<bool> done = m_handshakeWaiter->future();
    schedulePump();
    co_await done;
}

QCoro::Task<QByteArray> TlsStream::readExactly(qint64 count)
{
    if (m_plain.size() >= count) {
        QByteArray bytes = m_plain.left(count);
        m_plain.remove(0, count);
        schedulePump();
        co_return bytes;
    }
    if (m_error)
        throw *m_error;
    if (m_state == State::closed || m_readEnded)
        throw StreamClosed();
    if (m_readWaiter)
        throw SimpleError(QStringLiteral("Внутренняя ошибка: второе чтение одного соединения."));
    OnceContinuation<QByteArray> continuation;
    m_readWaiter = ReadWaiter{count, continuation};
    QFuture<QByteArray> bytes = continuation.future();
    schedulePump();
    co_return co_await bytes;
}

QCoro::Task<> TlsStream::writeAll(QByteArray bytes)
{
    if (m_error)
        throw *m_error;
    if (m_state != State::established || !transportWritable())
        throw StreamClosed();
    if (writeData(bytes.constData(), bytes.size()) < 0) {
        if (m_error)
            throw *m_error;
        throw StreamClosed();
    }
    if (!m_transport || m_transport->bytesToWrite() <= writeBacklog)
        co_return;
    OnceContinuation<bool> continuation;
    m_writeWaiters.append(continuation);
    QFuture<bool> drained = continuation.future();
    co_await drained;
}

std::optional<QByteArray> TlsStream::negotiatedALPN() const
{
    const unsigned char *selected = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(m_ssl.get(), &selected, &length);
    if (!selected || length == 0)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(selected), qsizetype(length));
}

std::optional<QByteArray> TlsStream::peerFingerprint() const
{
    return SPKI::fingerprintOfCertificate(SSL_get0_peer_certificate(m_ssl.get()));
}

std::optional<QByteArray> TlsStream::requestedServerName() const
{
    const char *name = SSL_get_servername(m_ssl.get(), TLSEXT_NAMETYPE_host_name);
    if (!name)
        return std::nullopt;
    return QByteArray(name);
}

bool TlsStream::sessionReused() const
{
    return SSL_session_reused(m_ssl.get()) == 1;
}

std::optional<QByteArray> TlsStream::exportKeyingMaterial(const QByteArray &label, int length) const
{
    if (m_state != State::established || length <= 0)
        return std::nullopt;
    QByteArray material(length, Qt::Uninitialized);
    if (SSL_export_keying_material(m_ssl.get(), reinterpret_cast<unsigned char *>(material.data()), size_t(length),
                                   label.constData(), size_t(label.size()), nullptr, 0, 0)
        != 1)
        return std::nullopt;
    return material;
}

qint64 TlsStream::bytesAvailable() const
{
    return m_plain.size() + QIODevice::bytesAvailable();
}

qint64 TlsStream::bytesToWrite() const
{
    return m_transport ? m_transport->bytesToWrite() : 0;
}

void TlsStream::close()
{
    if (m_state == State::established) {
        ERR_clear_error();
        SSL_shutdown(m_ssl.get());
        flushCiphertext();
    }
    if (m_state == State::handshaking || m_state == State::established)
        m_state = State::closed;
    // Nothing more is read from a stream closed here, not even what had already arrived.
    m_plain.clear();
    if (m_transport) {
        if (auto *socket = qobject_cast<QAbstractSocket *>(m_transport.data()))
            socket->disconnectFromHost();
        else
            m_transport->close();
    }
    finishReading();
    if (isOpen())
        QIODevice::close();
}

qint64 TlsStream::readData(char *data, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, m_plain.size());
    if (count > 0) {
        std::memcpy(data, m_plain.constData(), size_t(count));
        m_plain.remove(0, count);
        schedulePump();
        return count;
    }
    return isFinished() || m_readEnded ? -1 : 0;
}

qint64 TlsStream::writeData(const char *data, qint64 maxSize)
{
    if (m_state != State::established)
        return -1;
    qint64 written = 0;
    while (written < maxSize) {
        const int piece = int(std::min<qint64>(maxSize - written, 1 << 30));
        ERR_clear_error();
        const int result = SSL_write(m_ssl.get(), data + written, piece);
        if (result <= 0) {
            fail(TlsError::Reason::connectionFailed, openSslErrors());
            return -1;
        }
        written += result;
    }
    flushCiphertext();
    return written;
}

void TlsStream::schedulePump()
{
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pumpScheduled = false;
            pump();
        },
        Qt::QueuedConnection);
}

bool TlsStream::pullCiphertext()
{
    if (!m_transport || !m_transport->isOpen() || qint64(BIO_ctrl_pending(m_incoming)) >= ciphertextAhead)
        return false;
    const QByteArray bytes = m_transport->read(ciphertextAhead);
    if (bytes.isEmpty())
        return false;
    BIO_write(m_incoming, bytes.constData(), int(bytes.size()));
    return true;
}

void TlsStream::flushCiphertext()
{
    char buffer[16 * 1024];
    while (BIO_ctrl_pending(m_outgoing) > 0) {
        const int count = BIO_read(m_outgoing, buffer, sizeof buffer);
        if (count <= 0)
            break;
        if (m_transport && m_transport->isOpen())
            m_transport->write(buffer, count);
    }
}

void TlsStream::pump()
{
    if (isFinished())
        return;
    bool plainArrived = false;
    bool peerClosed = false;
    for (bool progress = true; progress && !isFinished();) {
        progress = pullCiphertext();
        if (m_state == State::handshaking) {
            ERR_clear_error();
            const int result = SSL_do_handshake(m_ssl.get());
            if (result == 1) {
                m_state = State::established;
                flushCiphertext();
                if (m_handshakeWaiter) {
                    m_handshakeWaiter->resume(true);
                    m_handshakeWaiter.reset();
                }
                Q_EMIT handshakeFinished();
                progress = true;
            } else {
                const int error = SSL_get_error(m_ssl.get(), result);
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                    flushCiphertext();
                    fail(m_peerRefused ? TlsError::Reason::peerRefused : TlsError::Reason::handshakeFailed,
                         openSslErrors());
                    return;
                }
            }
        }
        if (m_state == State::established) {
            const qint64 wanted = std::max(plainAhead, m_readWaiter ? m_readWaiter->count : 0);
            char buffer[16 * 1024];
            while (m_plain.size() < wanted) {
                ERR_clear_error();
                const int count = SSL_read(m_ssl.get(), buffer, sizeof buffer);
                if (count > 0) {
                    m_plain.append(buffer, count);
                    plainArrived = true;
                    continue;
                }
                const int error = SSL_get_error(m_ssl.get(), count);
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                    break;
                if (error == SSL_ERROR_ZERO_RETURN) {
                    peerClosed = true;
                    break;
                }
                flushCiphertext();
                fail(m_peerRefused ? TlsError::Reason::peerRefused : TlsError::Reason::connectionFailed,
                     openSslErrors());
                return;
            }
        }
        flushCiphertext();
        if (peerClosed)
            break;
    }
    if (isFinished())
        return;
    const bool transportDrained = m_transportEnded && (!m_transport || m_transport->bytesAvailable() == 0)
                               && BIO_ctrl_pending(m_incoming) == 0;
    if (m_state == State::handshaking && transportDrained) {
        fail(m_peerRefused ? TlsError::Reason::peerRefused : TlsError::Reason::handshakeFailed,
             QStringLiteral("the transport ended during the handshake"));
        return;
    }
    const bool endedNow = (peerClosed || transportDrained) && !m_readEnded;
    if (peerClosed || transportDrained)
        m_readEnded = true;
    settleReader();
    if (plainArrived)
        Q_EMIT readyRead();
    if (endedNow)
        Q_EMIT readChannelFinished();
}

void TlsStream::settleReader()
{
    if (!m_readWaiter)
        return;
    if (m_plain.size() >= m_readWaiter->count) {
        ReadWaiter waiter = std::move(*m_readWaiter);
        m_readWaiter.reset();
        QByteArray bytes = m_plain.left(waiter.count);
        m_plain.remove(0, waiter.count);
        waiter.continuation.resume(std::move(bytes));
        schedulePump();
        return;
    }
    if (m_error || m_state == State::closed || m_readEnded) {
        ReadWaiter waiter = std::move(*m_readWaiter);
        m_readWaiter.reset();
        waiter.continuation.fail(m_error ? std::make_exception_ptr(*m_error)
                                         : std::make_exception_ptr(StreamClosed()));
    }
}

bool TlsStream::transportWritable() const
{
    if (!m_transport || !m_transport->isOpen())
        return false;
    const auto *socket = qobject_cast<const QAbstractSocket *>(m_transport.data());
    return !socket || socket->state() == QAbstractSocket::ConnectedState;
}

void TlsStream::settleWriters()
{
    if (m_writeWaiters.isEmpty())
        return;
    // A transport that can no longer write never drains: its writers learn that now.
    if (!isFinished() && transportWritable() && m_transport->bytesToWrite() > writeBacklog)
        return;
    const QList<OnceContinuation<bool>> waiters = std::exchange(m_writeWaiters, {});
    for (const OnceContinuation<bool> &waiter : waiters) {
        if (m_error)
            waiter.fail(std::make_exception_ptr(*m_error));
        else if (isFinished() || !transportWritable())
            waiter.fail(std::make_exception_ptr(StreamClosed()));
        else
            waiter.resume(true);
    }
}

void TlsStream::finishReading()
{
    const std::exception_ptr error =
        m_error ? std::make_exception_ptr(*m_error) : std::make_exception_ptr(StreamClosed());
    if (m_handshakeWaiter) {
        m_handshakeWaiter->fail(error);
        m_handshakeWaiter.reset();
    }
    if (m_readWaiter) {
        ReadWaiter waiter = std::move(*m_readWaiter);
        m_readWaiter.reset();
        waiter.continuation.fail(error);
    }
    settleWriters();
}

void TlsStream::fail(TlsError::Reason reason, const QString &detail, int code)
{
    if (isFinished())
        return;
    m_state = State::failed;
    m_error = TlsError(reason, detail, code);
    finishReading();
    if (m_transport) {
        if (auto *socket = qobject_cast<QAbstractSocket *>(m_transport.data()))
            socket->disconnectFromHost();
        else
            m_transport->close();
    }
    Q_EMIT failed(detail);
    if (isOpen())
        QIODevice::close();
}

void TlsStream::onTransportEnded()
{
    if (m_transportEnded)
        return;
    m_transportEnded = true;
    settleWriters();
    schedulePump();
}

void TlsStream::onTransportFailed(const QString &detail)
{
    // What arrived before the failure is still read; then the stream fails.
    pump();
    fail(m_state == State::handshaking ? TlsError::Reason::handshakeFailed : TlsError::Reason::connectionFailed,
         detail);
}

TlsStream::OpenSslFailure TlsStream::openSslErrors()
{
    QStringList errors;
    int first = 0;
    while (const unsigned long code = ERR_get_error()) {
        if (errors.isEmpty())
            first = ERR_GET_REASON(code);
        char text[256] = {};
        ERR_error_string_n(code, text, sizeof text);
        errors.append(QString::fromLatin1(text));
    }
    return {errors.isEmpty() ? QStringLiteral("TLS error") : errors.join(u"; "), first};
}

} // namespace sayloom
