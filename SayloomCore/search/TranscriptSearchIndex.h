#pragma once

#include "foundation/Date.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>

namespace sayloom {

// One meeting's searchable text, built by the search area.
struct TranscriptDocument;

// The in-memory transcript index: documents per meeting, built on demand, dropped when the
// archive's meetings, lines or speakers change (the generation then grows, so a build that began
// before the change does not install stale documents) and when it has been idle for long.
class TranscriptSearchIndex {
public:
    using Documents = QHash<QUuid, std::shared_ptr<const TranscriptDocument>>;

    const Documents &cache() const { return m_cache; }
    const QHash<QUuid, Date> &cachedDates() const { return m_cachedDates; }
    Date lastAccess() const { return m_lastAccess; }
    quint64 generation() const { return m_generation; }

    // The ids of these meetings that have no document yet.
    QList<QUuid> uncachedIDs(const QList<QUuid> &meetingIDs) const;
    // Stores documents built from the state of `generationAtStart`; refused (false, nothing
    // changed) when the index was emptied since.
    bool install(const Documents &documents, const QHash<QUuid, Date> &dates, quint64 generationAtStart, Date now);
    // Notes a use of the index.
    void touch(Date now) { m_lastAccess = now; }
    // Empties the documents and dates and starts a new generation.
    void invalidate();
    // Empties a non-empty cache that was last used more than `idleSeconds` before `now`; answers
    // whether it did.
    bool purgeIfIdle(Date now, double idleSeconds);

private:
    Documents m_cache;
    QHash<QUuid, Date> m_cachedDates;
    Date m_lastAccess{-62135596800.0};   // the distant past
    quint64 m_generation = 0;
};

} // namespace sayloom
