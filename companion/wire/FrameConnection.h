#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sayloom {

class TlsStream;

// The phone's handle of one open companion connection (pairing, session or blob channel): the
// established TLS stream, the relay it runs through and, for a relayed connection, what stops the
// relay tunnel. Shared, never copied; letting go of the last owner cancels it.
class FrameConnection {
public:
    // Takes over a stream whose handshake has completed and whose channel has been confirmed.
    // `stopTunnel` stops the relay tunnel of a relayed connection; it runs once, from `cancel`.
    FrameConnection(std::unique_ptr<TlsStream> stream, std::optional<QString> relay = std::nullopt,
                    std::function<void()> stopTunnel = {});
    ~FrameConnection();
    FrameConnection(const FrameConnection &) = delete;
    FrameConnection &operator=(const FrameConnection &) = delete;

    const std::optional<QString> &relay() const { return m_relay; }
    TlsStream &stream() const { return *m_stream; }
    bool isCancelled() const;

    // One frame, whole; frames of concurrent senders never interleave. Throws the stream's error.
    QCoro::Task<> send(QByteArray payload);
    // Exactly one frame of at most `limit` bytes. Throws `CompanionWire::ReadError` or the stream's
    // error. Only one receive may be pending at a time.
    QCoro::Task<QByteArray> receive(qint64 limit);
    QCoro::Task<> sendJSON(QJsonObject object);
    // One frame holding one JSON object; `CompanionError::malformed` for anything else (the frame is
    // consumed either way).
    QCoro::Task<QJsonObject> receiveJSON(qint64 limit);

    // Ends the connection and its tunnel, once. Safe from any thread, any number of times; the
    // stream is closed on its own thread.
    void cancel();

private:
    std::unique_ptr<TlsStream> m_stream;
    const std::optional<QString> m_relay;
    mutable std::mutex m_mutex;
    std::function<void()> m_stopTunnel;  // guarded by m_mutex; taken out by the first cancel
    bool m_cancelled = false;            // guarded by m_mutex
};

} // namespace sayloom
