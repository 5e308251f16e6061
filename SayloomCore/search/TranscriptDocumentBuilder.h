#pragma once

#include "foundation/Cancellation.h"
#include "search/TranscriptSearchIndex.h"
#include "store/ModelActor.h"

#include <QCoroTask>

#include <memory>

namespace sayloom {

class ModelContainer;

// Builds the search documents of meetings away from the main thread, in a store context of its
// own on the shared container (it sees what was saved, not unsaved changes of other contexts).
// One builder serves one build.
class TranscriptDocumentBuilder {
public:
    explicit TranscriptDocumentBuilder(std::shared_ptr<ModelContainer> container);

    // The documents of the meetings with these ids; meetings that cannot be fetched or no longer
    // exist are left out, a meeting without text maps to an empty list. Checks `token` before each
    // meeting and then fails with `CancellationError`, discarding what was built.
    QCoro::Task<TranscriptSearchIndex::DocumentMap> documents(QList<QUuid> ids, CancellationToken token = {});

    // The documents with their postings, both made on the builder's thread.
    struct Result {
        TranscriptSearchIndex::DocumentMap documents;
        TranscriptSearchIndex::PostingsMap postings;
    };
    QCoro::Task<Result> build(QList<QUuid> ids, CancellationToken token = {});

private:
    std::shared_ptr<ModelContainer> m_modelContainer;
    ModelActor m_modelExecutor;
};

} // namespace sayloom
