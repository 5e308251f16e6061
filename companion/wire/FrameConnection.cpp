#include "wire/FrameConnection.h"

#include "tls/TlsStream.h"
#include "wire/CompanionError.h"
#include "wire/CompanionWire.h"

#include <QMetaObject>
#include <QThread>

namespace sayloom {

FrameConnection::FrameConnection(std::unique_ptr<TlsStream> stream, std::optional<QString> relay,
                                 std::function<void()> stopTunnel)
    : m_stream(std::move(stream)), m_relay(std::move(relay)), m_stopTunnel(std::move(stopTunnel))
{
}

FrameConnection::~FrameConnection()
{
    cancel();
    // The stream belongs to the thread it was made on; from another one it is deleted there.
    if (m_stream && m_stream->thread() != QThread::currentThread())
        m_stream.release()->deleteLater();
}

bool FrameConnection::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

QCoro::Task<> FrameConnection::send(QByteArray payload)
{
    co_await CompanionWire::send(*m_stream, std::move(payload));
}

QCoro::Task<QByteArray> FrameConnection::receive(qint64 limit)
{
    co_return co_await CompanionWire::receive(*m_stream, limit);
}

QCoro::Task<> FrameConnection::sendJSON(QJsonObject object)
{
    co_await send(CompanionWire::encodeJSON(object));
}

QCoro::Task<QJsonObject> FrameConnection::receiveJSON(qint64 limit)
{
    const QByteArray payload = co_await receive(limit);
    std::optional<QJsonObject> object = CompanionWire::decodeJSON(payload);
    if (!object)
        throw CompanionError(CompanionError::Kind::malformed);
    co_return *object;
}

void FrameConnection::cancel()
{
    std::function<void()> stopTunnel;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_cancelled = true;
        stopTunnel = std::move(m_stopTunnel);
        m_stopTunnel = nullptr;
    }
    TlsStream *stream = m_stream.get();
    if (stream->thread() == QThread::currentThread())
        stream->close();
    else
        // Dropped by Qt if the stream is gone before it runs.
        QMetaObject::invokeMethod(stream, [stream] { stream->close(); }, Qt::QueuedConnection);
    if (stopTunnel)
        stopTunnel();
}

} // namespace sayloom
