#include "PendingImproveQueue.h"

namespace sayloom {

void PendingImproveQueue::append(const QUuid &id)
{
    if (!ids.contains(id))
        ids.append(id);
}

std::optional<QUuid> PendingImproveQueue::popFirst(const QSet<QUuid> &busy)
{
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (!busy.contains(ids.at(i)))
            return ids.takeAt(i);
    }
    return std::nullopt;
}

void PendingImproveQueue::remove(const QSet<QUuid> &removed)
{
    ids.removeIf([&removed](const QUuid &id) { return removed.contains(id); });
}

} // namespace sayloom
