#include "ModelDownloadPhase.h"

namespace sayloom {

QString ModelDownloadPhase::description() const
{
    if (const auto *downloading = std::get_if<Downloading>(&value))
        return QStringLiteral("downloading(completed: %1, total: %2)").arg(downloading->completed).arg(downloading->total);
    if (isListing())
        return QStringLiteral("listing");
    return QStringLiteral("compiling");
}

} // namespace sayloom
