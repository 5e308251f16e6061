#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace sayloom::IPBytes {

// The 4 IPv4 bytes of an IPv4-mapped IPv6 address; any other input unchanged.
QByteArray unmapped(const QByteArray &bytes);
// 16 bytes as IPv6 text, 4 bytes as dotted-decimal IPv4 text; nothing for other lengths.
std::optional<QString> text(const QByteArray &bytes);

} // namespace sayloom::IPBytes
