#pragma once

#include "foundation/UuidText.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom::LifecycleText {

// "true" or "false", as the lifecycle lines write a flag.
inline QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The id in its upper-case text form, or "—" for none.
inline QString idOrDash(const std::optional<QUuid> &id)
{
    return id ? uuidText(*id) : QStringLiteral("—");
}

} // namespace sayloom::LifecycleText
