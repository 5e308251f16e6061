#pragma once

#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace sayloom {

// Meetings waiting for the automatic language-model pass, in order of arrival.
struct PendingImproveQueue {
    QList<QUuid> ids;

    // Appends the id unless it waits already.
    void append(const QUuid &id);
    // Removes and answers the first id that is not busy; none (the queue unchanged) when every
    // queued id is busy or the queue is empty.
    std::optional<QUuid> popFirst(const QSet<QUuid> &busy);
    // Removes these ids, keeping the order of the others.
    void remove(const QSet<QUuid> &removed);
    bool isEmpty() const { return ids.isEmpty(); }
};

} // namespace sayloom
