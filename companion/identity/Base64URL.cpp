#include "identity/Base64URL.h"

namespace sayloom::Base64URL {

QString encode(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> decode(QStringView text)
{
    QByteArray ascii;
    ascii.reserve(text.size() + 3);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
                          || u == '-' || u == '_';
        if (!allowed)
            return std::nullopt;
        ascii.append(u == '-' ? '+' : u == '_' ? '/' : char(u));
    }
    if (ascii.size() % 4 == 1)
        return std::nullopt;
    while (ascii.size() % 4 != 0)
        ascii.append('=');
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    // Unused trailing bits must be zero: only the text that encodes back to itself counts.
    if (encode(result.decoded) != text)
        return std::nullopt;
    return result.decoded;
}

} // namespace sayloom::Base64URL
