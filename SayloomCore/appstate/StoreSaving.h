#pragma once

#include <QString>

namespace sayloom {

class ModelContext;

namespace StoreSaving {

// Saves the context. A failure goes to the store-health alert under `what`; the failed changes
// are taken back only when they were the context's only ones (`hadOtherChanges` false), so other
// pending work of a shared context is never lost. Answers whether the save went through.
bool save(ModelContext &context, bool hadOtherChanges, const QString &what);
// The same for edits that must not report success after a failed save: the failure is recorded and
// taken back as above, then the store's error is thrown again (its alert is already on its way).
void saveOrThrow(ModelContext &context, bool hadOtherChanges, const QString &what);

} // namespace StoreSaving

} // namespace sayloom
