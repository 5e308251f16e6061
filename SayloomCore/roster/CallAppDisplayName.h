#pragma once

#include <QString>

namespace sayloom {

// The desktop call application whose participant tiles name the speakers, as the interface
// names it.
inline const QString callAppDisplayName = QStringLiteral("Толк");

} // namespace sayloom
