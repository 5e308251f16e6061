#include "editing/TranscriptSelectionState.h"

#include <algorithm>

namespace sayloom {

void TranscriptSelectionState::toggle(const QUuid &id)
{
    if (!m_ids.remove(id))
        m_ids.insert(id);
    m_anchor = id;
}

void TranscriptSelectionState::extend(const QUuid &id)
{
    const qsizetype from = m_anchor ? m_order.indexOf(*m_anchor) : -1;
    const qsizetype to = m_order.indexOf(id);
    if (from < 0 || to < 0) {
        m_ids.insert(id);
        m_anchor = id;
        return;
    }
    for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i)
        m_ids.insert(m_order[i]);
}

void TranscriptSelectionState::selectAll(const QList<QUuid> &order)
{
    m_order = order;
    m_ids = QSet<QUuid>(order.cbegin(), order.cend());
    m_anchor.reset();
}

void TranscriptSelectionState::clear()
{
    m_ids.clear();
    m_anchor.reset();
}

void TranscriptSelectionState::updateOrder(const QList<QUuid> &order)
{
    m_order = order;
    m_ids.intersect(QSet<QUuid>(order.cbegin(), order.cend()));
    if (m_anchor && !order.contains(*m_anchor))
        m_anchor.reset();
}

QList<UtteranceGroup> TranscriptSelectionState::selectedGroups(const QList<UtteranceGroup> &groups) const
{
    QList<UtteranceGroup> chosen;
    for (const UtteranceGroup &group : groups) {
        if (m_ids.contains(group.id()))
            chosen.append(group);
    }
    return chosen;
}

QList<QUuid> TranscriptSelectionState::selectedMemberIDs(const QList<UtteranceGroup> &groups) const
{
    QList<QUuid> members;
    for (const UtteranceGroup &group : selectedGroups(groups))
        members += group.memberIDs();
    return members;
}

} // namespace sayloom
