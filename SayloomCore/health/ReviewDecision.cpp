#include "health/ReviewDecision.h"

#include "foundation/UuidText.h"

#include <algorithm>

namespace sayloom {

bool ReviewRouting::isEmpty() const
{
    const bool nothingToExisting =
        std::all_of(toExisting.cbegin(), toExisting.cend(), [](const QList<QUuid> &lines) { return lines.isEmpty(); });
    return nothingToExisting && toNew.isEmpty() && toDelete.isEmpty();
}

QList<QUuid> ReviewRouting::routedLineIDs() const
{
    QList<QUuid> targets = toExisting.keys();
    std::sort(targets.begin(), targets.end(), [](const QUuid &a, const QUuid &b) { return uuidText(a) < uuidText(b); });
    QList<QUuid> lines;
    for (const QUuid &target : targets)
        lines += toExisting.value(target);
    return lines + toNew + toDelete;
}

QList<QUuid> ReviewDecision::affectedLineIDs() const
{
    struct Lines {
        QList<QUuid> operator()(const Route &route) const { return route.routing.routedLineIDs(); }
        QList<QUuid> operator()(const Reassign &reassign) const { return reassign.lineIDs; }
        QList<QUuid> operator()(const ReassignToNew &reassign) const { return reassign.lineIDs; }
        QList<QUuid> operator()(const ResolveUnnamed &resolve) const { return resolve.routing.routedLineIDs(); }
        QList<QUuid> operator()(const Skip &) const { return {}; }
    };
    return std::visit(Lines{}, value);
}

} // namespace sayloom
