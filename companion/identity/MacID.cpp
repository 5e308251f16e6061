#include "identity/MacID.h"

#include <cstdint>

namespace sayloom::MacID {

QString from(const QByteArray &fingerprint)
{
    if (fingerprint.size() < 10)
        return {};
    QString text;
    text.reserve(16);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (int i = 0; i < 10; ++i) {
        buffer = (buffer << 8) | static_cast<unsigned char>(fingerprint[i]);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text.append(QLatin1Char(alphabet[(buffer >> bits) & 0x1F]));
        }
    }
    return text;
}

QString shortForm(const QByteArray &fingerprint)
{
    return from(fingerprint).left(6);
}

bool isValid(QStringView text)
{
    if (text.size() != 16)
        return false;
    const QLatin1StringView digits(alphabet, 32);
    for (const QChar c : text)
        if (!digits.contains(c))
            return false;
    return true;
}

} // namespace sayloom::MacID
