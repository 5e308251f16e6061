#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace sayloom {

// The browsers' native-messaging framing on the host's standard input and output: a 32-bit
// payload length in the machine's byte order, then that many bytes of UTF-8 JSON.
namespace NativeMessagingFrame {

// The largest payload that `encode` frames.
inline constexpr qsizetype maxOutgoingBytes = 1048576;

// The whole frame; none when the payload is longer than `maxOutgoingBytes`.
std::optional<QByteArray> encode(const QByteArray &payload);

// Turns appended bytes into whole payloads. A length above the limit makes the reader overflow
// for good: it drops what it holds and everything appended later.
class Reader {
public:
    explicit Reader(qsizetype limit) : m_limit(limit) {}

    // The payloads completed by these bytes, in order (before an oversized length, if any).
    QList<QByteArray> append(const QByteArray &bytes);
    bool overflowed() const { return m_overflowed; }

private:
    QByteArray m_pending;
    qsizetype m_limit;
    bool m_overflowed = false;
};

} // namespace NativeMessagingFrame

} // namespace sayloom
