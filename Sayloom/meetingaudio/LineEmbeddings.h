#pragma once

#include "editing/VoiceChangePoint.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class AppState;
class Meeting;

// Voices measured on a meeting's system track for the editing of its transcript: fresh embeddings
// for lines the user divided between voices, and where inside one line the voice changes.
namespace LineEmbeddings {

// Computes the lines' embeddings again from the system track, stores them on the lines still there
// and refreshes the affected speakers' prints of this meeting, then saves (a failed save is
// reported to the store health). The lines count as recomputing until then. Runs as a main-thread
// task of its own; nothing happens without ids or without a system track.
void recompute(AppState &state, const QList<QUuid> &lineIDs, const Meeting &meeting);

// A proposed cut of a line: the words of its head and the change it follows.
struct VoiceChangeSplit {
    int headWords = 0;
    VoiceChangePoint::Proposal proposal;
    bool operator==(const VoiceChangeSplit &) const = default;
};

// Where the voice changes inside the line [start, end], and where its text would be cut there;
// none for a line under 3 s, fewer than 2 voices, a meeting without a system track, or no change
// strong enough.
QCoro::Task<std::optional<VoiceChangeSplit>> proposeVoiceChangeSplit(AppState &state, QString text,
                                                                     QList<VoiceChangePoint::Block> blocks,
                                                                     Meeting meeting, double start, double end);

} // namespace LineEmbeddings

} // namespace sayloom
