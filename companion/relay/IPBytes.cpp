#include "relay/IPBytes.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace sayloom::IPBytes {

QByteArray unmapped(const QByteArray &bytes)
{
    static const QByteArray mappedPrefix = QByteArray(10, '\0') + QByteArray(2, '\xFF');
    if (bytes.size() == 16 && bytes.startsWith(mappedPrefix))
        return bytes.mid(12);
    return bytes;
}

std::optional<QString> text(const QByteArray &bytes)
{
    char buffer[INET6_ADDRSTRLEN] = {};   // 46 bytes
    int family = 0;
    if (bytes.size() == 16)
        family = AF_INET6;
    else if (bytes.size() == 4)
        family = AF_INET;
    else
        return std::nullopt;
    if (!inet_ntop(family, bytes.constData(), buffer, sizeof buffer))
        return std::nullopt;
    return QString::fromLatin1(buffer);
}

} // namespace sayloom::IPBytes
