#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace sayloom::Base64URL {

// The URL-safe Base64 alphabet without padding: fingerprints, secrets, tickets and relay keys as
// text.
QString encode(const QByteArray &bytes);
// Only the canonical encoding of some bytes decodes: no padding, no other alphabet, no white space,
// no non-zero unused bits. The empty text is the empty byte string.
std::optional<QByteArray> decode(QStringView text);

} // namespace sayloom::Base64URL
