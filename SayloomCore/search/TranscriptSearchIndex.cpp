#include "TranscriptSearchIndex.h"

namespace sayloom {

QList<QUuid> TranscriptSearchIndex::uncachedIDs(const QList<QUuid> &meetingIDs) const
{
    QList<QUuid> missing;
    for (const QUuid &id : meetingIDs) {
        if (!m_cache.contains(id))
            missing.append(id);
    }
    return missing;
}

bool TranscriptSearchIndex::install(const Documents &documents, const QHash<QUuid, Date> &dates, quint64 generationAtStart,
                                    Date now)
{
    if (generationAtStart != m_generation)
        return false;
    m_lastAccess = now;
    m_cache.insert(documents);
    m_cachedDates.insert(dates);
    return true;
}

void TranscriptSearchIndex::invalidate()
{
    m_cache.clear();
    m_cachedDates.clear();
    ++m_generation;
}

bool TranscriptSearchIndex::purgeIfIdle(Date now, double idleSeconds)
{
    if (m_cache.isEmpty() || !(now.secondsSince(m_lastAccess) > idleSeconds))
        return false;
    invalidate();
    return true;
}

} // namespace sayloom
