#include "wire/PortNumber.h"

#include <algorithm>

namespace sayloom::PortNumber {

std::optional<std::uint16_t> parse(QStringView text)
{
    qsizetype position = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        position = 1;
    }
    if (position == text.size())
        return std::nullopt;
    quint32 value = 0;
    for (; position < text.size(); ++position) {
        const char16_t c = text[position].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Capped: any longer run of digits is out of range anyway.
        value = std::min<quint32>(value * 10 + quint32(c - u'0'), 100000);
    }
    if (negative || value < 1 || value > 65535)
        return std::nullopt;
    return std::uint16_t(value);
}

} // namespace sayloom::PortNumber
