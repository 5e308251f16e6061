#include "live/LiveCueBuffer.h"

#include <QMutexLocker>

namespace sayloom {

void LiveCueBuffer::append(const QString &session, const QList<BridgeTile> &tiles, double host)
{
    QMutexLocker locker(&m_lock);
    m_cues.append(Cue{session, host, tiles});
    m_summaries[session].absorb(CallRoster::Cue{0, tiles});
    if (m_cues.size() > capacity)
        m_cues.remove(0, m_cues.size() - capacity);
}

QList<LiveCueBuffer::Cue> LiveCueBuffer::snapshot(const std::optional<QString> &ownerName) const
{
    QMutexLocker locker(&m_lock);
    if (m_summaries.size() > 1) {
        const QSet<QString> setAside = CallRoster::discardedSessions(m_summaries, ownerName);
        if (!setAside.isEmpty()) {
            QList<Cue> kept;
            kept.reserve(m_cues.size());
            for (const Cue &cue : m_cues) {
                if (!setAside.contains(cue.session))
                    kept.append(cue);
            }
            return kept;
        }
    }
    return m_cues;
}

qsizetype LiveCueBuffer::count() const
{
    QMutexLocker locker(&m_lock);
    return m_cues.size();
}

QHash<QString, CallRoster::SessionSummary> LiveCueBuffer::summaries() const
{
    QMutexLocker locker(&m_lock);
    return m_summaries;
}

} // namespace sayloom
