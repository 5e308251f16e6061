#include "UuidText.h"

namespace sayloom {
namespace {

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

} // namespace

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(QStringView text)
{
    QStringView core = text.trimmed();
    if (core.size() == 38 && core.front() == u'{' && core.back() == u'}')
        core = core.mid(1, 36);
    if (core.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < core.size(); ++i) {
        const QChar c = core[i];
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? c != u'-' : !isHexDigit(c))
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(core);
    if (uuid.isNull() && core != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

} // namespace sayloom
