#include "identity/DER.h"

namespace sayloom::DER {

QByteArray length(qsizetype length)
{
    if (length < 128)
        return QByteArray(1, char(length));
    QByteArray digits;
    for (auto rest = quint64(length); rest != 0; rest >>= 8)
        digits.prepend(char(rest & 0xFF));
    digits.prepend(char(0x80 + digits.size()));
    return digits;
}

QByteArray tlv(unsigned char tag, const QByteArray &content)
{
    QByteArray bytes(1, char(tag));
    bytes += length(content.size());
    bytes += content;
    return bytes;
}

QByteArray sequence(const QList<QByteArray> &elements)
{
    return tlv(0x30, elements.join());
}

QByteArray set(const QList<QByteArray> &elements)
{
    return tlv(0x31, elements.join());
}

QByteArray integer(const QByteArray &magnitude)
{
    QByteArray content = magnitude.isEmpty() ? QByteArray(1, '\0') : magnitude;
    qsizetype start = 0;
    while (content.size() - start >= 2 && content[start] == '\0'
           && (static_cast<unsigned char>(content[start + 1]) & 0x80) == 0)
        ++start;
    content = content.mid(start);
    if (static_cast<unsigned char>(content[0]) & 0x80)
        content.prepend('\0');
    return tlv(0x02, content);
}

QByteArray oid(const QByteArray &content)
{
    return tlv(0x06, content);
}

QByteArray bitString(const QByteArray &content)
{
    return tlv(0x03, QByteArray(1, '\0') + content);
}

} // namespace sayloom::DER
