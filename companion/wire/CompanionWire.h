#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace sayloom {

class TlsStream;

// The framing and JSON rules of every direct connection between a phone and the computer, and the
// protocol's constants. A frame is a 4-byte big-endian payload length followed by the payload.
namespace CompanionWire {

inline const QByteArray pairALPN = QByteArrayLiteral("sl-pair/1");
inline const QByteArray sessionALPN = QByteArrayLiteral("sl/1");
inline const QByteArray blobALPN = QByteArrayLiteral("sl-blob/1");
// What the computer's listener offers, in its order of preference.
inline const QList<QByteArray> serverALPNs = {sessionALPN, blobALPN, pairALPN};
// The TLS server name every phone sends, whatever address it dials.
inline const QByteArray serverName = QByteArrayLiteral("sayloom");
inline constexpr int protocolVersion = 1;
inline constexpr qint64 maxFrame = 4 * 1024 * 1024;       // session frames, blob JSON replies
inline constexpr qint64 maxBlobFrame = 32 * 1024 * 1024;  // audio bytes on the blob channel
inline constexpr qint64 chunkSize = 1024 * 1024;          // largest upload piece in one frame
inline constexpr int headerSize = 4;

// A frame read that failed for a reason of the protocol rather than of the network.
class ReadError : public Error {
public:
    enum class Reason {
        closed,    // the stream ended before a whole frame had arrived
        tooLarge,  // the declared payload length is above the reader's limit
    };
    explicit ReadError(Reason reason);
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

// The payload with its 4-byte length in front. The payload must be shorter than 2^32 bytes.
QByteArray frame(const QByteArray &payload);
// The payload length of a 4-byte header; nothing when the input is not exactly 4 bytes.
std::optional<std::uint32_t> parseLength(const QByteArray &header);

// Compact JSON with the keys of every object in ascending order and "/" unescaped. An object that
// cannot be written as JSON (a non-finite number anywhere in it) gives "{}".
QByteArray encodeJSON(const QJsonObject &object);
// One JSON text whose top-level value is an object; nothing for anything else.
std::optional<QJsonObject> decodeJSON(const QByteArray &bytes);

// Sends one frame, whole. Completes when the bytes have been handed to the transport; throws the
// stream's error when it is broken.
QCoro::Task<> send(TlsStream &stream, QByteArray payload);
// Reads exactly one frame whose payload is at most `limit` bytes. Throws `ReadError` (closed,
// tooLarge) or the stream's error. A frame over the limit closes the stream: its body stays unread,
// so the stream could never be read in step again.
QCoro::Task<QByteArray> receive(TlsStream &stream, qint64 limit);

} // namespace CompanionWire

} // namespace sayloom
