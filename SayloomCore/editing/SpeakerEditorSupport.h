#pragma once

// What the speaker editor's operations share; not for other callers.

#include "editing/SpeakerEditor.h"

#include "store/Record.h"

namespace sayloom::SpeakerEditor::detail {

// Still in a context and not deleted there.
inline bool inContext(const Record &record)
{
    return record.isLive() && !record.isDeleted();
}

// Calls the snapshot action, when one is set.
void snapshot(bool plain);
// The one save of an edit (see the namespace's comment); `hadOtherChanges` is whether the context
// held changes before the edit began.
void save(ModelContext &context, bool hadOtherChanges, const QString &what);
// The setting of automatic removal of empty participants.
bool autoRemove();
// Deletes the speakers an edit created that own no line.
void dropUnused(const QList<Speaker> &created, ModelContext &context);

} // namespace sayloom::SpeakerEditor::detail
