#pragma once

#include "records/Meeting.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace sayloom {

class ModelContext;

namespace MeetingDeletion {

// Where a deletion's files are and what it tells on its way.
struct Plan {
    QString recordingsRoot;
    // The two journals whose lines of the deleted meetings go; none: that journal is left alone.
    std::optional<QString> talkHintJournal;
    std::optional<QString> nameCueJournal;
    // Taken once before anything is deleted, when at least one meeting is still in a store.
    std::function<void()> snapshot;
    // Sees each meeting just before it is deleted, in the given order (live drafts end here).
    std::function<void(const Meeting &)> beforeDelete;
};

// Deletes the meetings that are still in a context, in order, and saves. Work the context already
// had pending is saved first, so that a failed deletion can take back exactly its own deletions.
// Only after the deletion's save went through are the meetings' recording folders (a symbolic
// link as a link, never its target) and attachment folders removed and their journal lines
// purged (in the background; `purges` finish when they have run). A failed save takes
// the deletions back, touches no file, goes to the store-health alert and is logged. Answers
// whether the deletion was saved (false as well when nothing was to delete).
struct Outcome {
    bool saved = false;
    QSet<QUuid> deleted;
    QList<QFuture<void>> purges;
};
Outcome deleteMeetings(const QList<Meeting> &meetings, ModelContext &context, const Plan &plan);

// The same with only the recording folders. `beforeDelete` runs for each meeting about to be deleted.
bool deleteMeetings(const QList<Meeting> &meetings, ModelContext &context, const QString &recordingsRoot,
                    const std::function<void(const QUuid &)> &beforeDelete = {});

} // namespace MeetingDeletion

} // namespace sayloom
