#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace sayloom {

// The control messages spoken with relay servers: a frame of a 2-byte big-endian body length, a
// kind byte and the body; each body is fixed fields followed by type-length-value extensions.
namespace RelayWire {

inline constexpr int headerSize = 3;
inline constexpr int maxExtensions = 16;
inline constexpr int maxSkippedFrames = 8;
inline constexpr int unknownOptionalMaxBody = 1024;
// hello's feature bit: the relay checks Ed25519 keys.
inline constexpr std::uint64_t ed25519Feature = 1;
// auth's algorithm number of an Ed25519 key.
inline constexpr std::uint8_t ed25519Algorithm = 1;

enum class Kind : std::uint8_t {
    hello = 0x01,
    auth = 0x02,
    ready = 0x03,
    incoming = 0x04,
    refuse = 0x05,
    ping = 0x06,
    pong = 0x07,
    bye = 0x08,
    accept = 0x10,
    spliced = 0x11,
    dial = 0x20,
    connected = 0x21,
    error = 0x7F,
};
std::optional<Kind> kindFromByte(std::uint8_t byte);

class Failure : public Error {
public:
    enum class Reason { unknownCritical, tooLong, malformed, duplicateExt, tooManyExts };
    explicit Failure(Reason reason);
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

struct Ext {
    std::uint8_t type = 0;
    QByteArray value;
    bool operator==(const Ext &) const = default;
};
using Exts = QList<Ext>;

struct Hello {
    std::uint64_t features = 0;
    QByteArray nonce;   // 32 bytes
    Exts exts;
    bool operator==(const Hello &) const = default;
};
struct Auth {
    std::uint64_t features = 0;
    QString relayName;   // 1 to 64 bytes of UTF-8
    std::uint8_t alg = ed25519Algorithm;
    QByteArray publicKey;
    QByteArray signature;
    Exts exts;
    bool operator==(const Auth &) const = default;
};
struct Ready {
    QByteArray relayID;   // 16 bytes
    std::uint16_t pingEvery = 0;
    std::uint16_t maxSessions = 0;
    Exts exts;
    bool operator==(const Ready &) const = default;
};
struct Incoming {
    QByteArray token;     // 16 bytes
    QByteArray phoneIP;   // 16 bytes, IPv4 mapped into IPv6
    std::uint16_t phonePort = 0;
    QByteArray service;   // 0 to 64 bytes
    QByteArray ticket;    // 1 to 64 bytes
    Exts exts;
    bool operator==(const Incoming &) const = default;
};
struct Refuse {
    QByteArray token;     // 16 bytes
    std::uint16_t reason = 0;
    Exts exts;
    bool operator==(const Refuse &) const = default;
};
struct Ping {
    std::uint64_t n = 0;
    Exts exts;
    bool operator==(const Ping &) const = default;
};
struct Pong {
    std::uint64_t n = 0;
    Exts exts;
    bool operator==(const Pong &) const = default;
};
struct Bye {
    std::uint16_t reason = 0;
    std::uint16_t drainS = 0;
    Exts exts;
    bool operator==(const Bye &) const = default;
};
struct Accept {
    QByteArray token;     // 16 bytes
    Exts exts;
    bool operator==(const Accept &) const = default;
};
struct Spliced {
    Exts exts;
    bool operator==(const Spliced &) const = default;
};
struct Dial {
    std::uint64_t features = 0;
    QByteArray relayID;   // 16 bytes
    QByteArray service;   // 0 to 64 bytes
    QByteArray ticket;    // 1 to 64 bytes
    Exts exts;
    bool operator==(const Dial &) const = default;
};
struct Connected {
    std::uint64_t features = 0;
    Exts exts;
    bool operator==(const Connected &) const = default;
};
// The relay's error message (kind `error`).
struct ErrorMessage {
    std::uint16_t code = 0;
    std::uint16_t retryAfter = 0;
    Exts exts;
    bool operator==(const ErrorMessage &) const = default;
};

using Message = std::variant<Hello, Auth, Ready, Incoming, Refuse, Ping, Pong, Bye, Accept, Spliced, Dial,
                             Connected, ErrorMessage>;
Kind kindOf(const Message &message);

// refuse reasons, bye reasons and error codes the system itself gives meaning to.
namespace RefuseReason {
inline constexpr std::uint16_t unknownTicket = 1;
inline constexpr std::uint16_t tooManyArrivals = 2;
inline constexpr std::uint16_t unavailable = 3;
inline constexpr std::uint16_t serviceNotOffered = 4;
} // namespace RefuseReason
namespace ByeReason {
inline constexpr std::uint16_t replaced = 1;
} // namespace ByeReason
namespace ErrorCode {
inline constexpr std::uint16_t macNotConnected = 1;
inline constexpr std::uint16_t addressLimited = 4;
inline constexpr std::uint16_t keyRefused = 5;
inline constexpr std::uint16_t restarting = 7;
} // namespace ErrorCode

struct Header {
    int bodyLength = 0;
    std::uint8_t kind = 0;
};
// The largest body of a kind byte; 1024 for unknown optional kinds, 0 for unknown critical ones.
int maxBody(std::uint8_t kind);
// Reads the first 3 bytes; throws `Failure` for a short header, an unknown critical kind or a
// body length above the kind's largest body.
Header parseHeader(const QByteArray &bytes);

// The whole frame of a message; throws `Failure` (malformed, tooLong).
QByteArray encode(const Message &message);
// A message from its kind byte and body; nothing for an unknown optional kind (skip the frame).
std::optional<Message> decodeBody(std::uint8_t kind, const QByteArray &body);

struct DecodedFrame {
    Message message;
    qsizetype consumed = 0;   // bytes used, skipped frames included
};
// The first message in a buffer of whole frames.
DecodedFrame decodeFrame(const QByteArray &bytes);

// Random values without meaning that keep the protocol's extension points in use.
Ext greaseExt();
std::uint64_t greaseFeatures();

// What the computer signs in auth: the proof context, the exporter bytes of its control
// connection, the relay's nonce and the relay's name.
QByteArray macProofInput(const QByteArray &exporter, const QByteArray &nonce, const QString &relayName);
// The 16 bytes that name one computer at one relay.
QByteArray relayID(std::uint8_t alg, const QByteArray &publicKey, const QString &relayName);

} // namespace RelayWire

} // namespace sayloom
