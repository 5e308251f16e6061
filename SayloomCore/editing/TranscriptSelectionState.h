#pragma once

#include "editing/UtteranceGroup.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace sayloom {

// Which transcript groups are chosen in selection mode, from which group a range extends, and the
// order in which the groups are shown. A plain value: the interface applies the operations to a
// copy and publishes the copy when it differs.
class TranscriptSelectionState {
public:
    TranscriptSelectionState() = default;
    explicit TranscriptSelectionState(QSet<QUuid> ids, std::optional<QUuid> anchor = std::nullopt, QList<QUuid> order = {})
        : m_ids(std::move(ids)), m_anchor(std::move(anchor)), m_order(std::move(order))
    {
    }

    bool isEmpty() const { return m_ids.isEmpty(); }
    qsizetype count() const { return m_ids.size(); }
    bool contains(const QUuid &id) const { return m_ids.contains(id); }
    const QSet<QUuid> &ids() const { return m_ids; }
    const std::optional<QUuid> &anchor() const { return m_anchor; }
    const QList<QUuid> &order() const { return m_order; }

    // The single-item click: chooses or unchooses the item, which becomes the anchor either way.
    void toggle(const QUuid &id);
    // The range click: adds every item shown between the anchor and `id`, keeping the anchor;
    // without a usable anchor it chooses `id` alone and anchors there.
    void extend(const QUuid &id);
    // Chooses every item of `order`, which becomes the shown order; clears the anchor.
    void selectAll(const QList<QUuid> &order);
    // Chooses nothing and clears the anchor; the order stays.
    void clear();
    // The shown items changed: items no longer shown are unchosen, and an anchor no longer shown
    // is cleared.
    void updateOrder(const QList<QUuid> &order);

    // The chosen groups, in the order of `groups`.
    QList<UtteranceGroup> selectedGroups(const QList<UtteranceGroup> &groups) const;
    // The line ids of the chosen groups, group after group.
    QList<QUuid> selectedMemberIDs(const QList<UtteranceGroup> &groups) const;

    bool operator==(const TranscriptSelectionState &) const = default;

private:
    QSet<QUuid> m_ids;
    std::optional<QUuid> m_anchor;
    QList<QUuid> m_order;
};

} // namespace sayloom
