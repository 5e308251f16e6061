#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

// The one text form of a UUID everywhere: 36 upper-case characters with hyphens, no braces.
QString uuidText(const QUuid &uuid);

// Reads the 36-character form in either case (braces are tolerated); none for anything else.
std::optional<QUuid> uuidFromText(QStringView text);

} // namespace sayloom
