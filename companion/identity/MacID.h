#pragma once

#include <QByteArray>
#include <QString>

namespace sayloom::MacID {

// Crockford's base32 digits: no I, L, O or U.
inline constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The first 80 bits of a fingerprint as 16 characters; empty when fewer than 10 bytes are given.
QString from(const QByteArray &fingerprint);
// The first 6 characters of `from`.
QString shortForm(const QByteArray &fingerprint);
// Exactly 16 characters of the alphabet, upper case only.
bool isValid(QStringView text);

} // namespace sayloom::MacID
