#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace sayloom::RelayTicket {

inline constexpr int length = 16;

// The first 16 bytes of HMAC-SHA256(key, subject). The computer mints one per paired phone, with
// the phone's key fingerprint as subject, and stores none of them.
QByteArray make(const QByteArray &key, const QByteArray &subject);
// The last candidate whose ticket equals the presented one. Every candidate is tried and compared
// without an early exit, so the time taken does not tell which one matched.
std::optional<QByteArray> match(const QByteArray &presented, const QByteArray &key,
                                const QList<QByteArray> &candidates);

} // namespace sayloom::RelayTicket
