#include "TranscriptDocumentBuilder.h"

#include "records/Meeting.h"
#include "store/FetchDescriptor.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QThread>

using namespace Qt::StringLiterals;

namespace sayloom {

TranscriptDocumentBuilder::TranscriptDocumentBuilder(std::shared_ptr<ModelContainer> container)
    : m_modelContainer(container), m_modelExecutor(std::move(container), u"TranscriptDocumentBuilder"_s)
{
    // Background work: below the interface's threads.
    m_modelExecutor.thread()->setPriority(QThread::LowPriority);
}

namespace {

TranscriptSearchIndex::DocumentMap buildDocuments(ModelContext &context, const QList<QUuid> &ids, const CancellationToken &token)
{
        TranscriptSearchIndex::DocumentMap result;
        result.reserve(ids.size());
        const TranscriptSearchIndex::TitleDateFormatter formatter;
        TranscriptSearchIndex::Memo memo;
        for (const QUuid &id : ids) {
            token.throwIfCancelled();
            FetchDescriptor<Meeting> byID;
            byID.predicate = Predicate::equal(u"id"_s, Value(id));
            byID.fetchLimit = 1;
            QList<Meeting> found;
            try {
                found = context.fetch(byID);
            } catch (const std::exception &) {
                continue;   // tried again by a later warm-up
            }
            if (found.isEmpty())
                continue;
            result.insert(id, TranscriptSearchIndex::makeDocuments(found.first(), formatter, memo));
        }
        return result;
}

} // namespace

QCoro::Task<TranscriptSearchIndex::DocumentMap> TranscriptDocumentBuilder::documents(QList<QUuid> ids, CancellationToken token)
{
    auto job = [ids = std::move(ids), token](ModelContext &context) { return buildDocuments(context, ids, token); };
    co_return co_await m_modelExecutor.perform(token, std::move(job));
}

QCoro::Task<TranscriptDocumentBuilder::Result> TranscriptDocumentBuilder::build(QList<QUuid> ids, CancellationToken token)
{
    auto job = [ids = std::move(ids), token](ModelContext &context) {
        Result result{buildDocuments(context, ids, token), {}};
        for (auto it = result.documents.cbegin(); it != result.documents.cend(); ++it) {
            token.throwIfCancelled();
            result.postings.insert(it.key(), TranscriptSearchIndex::makePostings(it.value()));
        }
        return result;
    };
    co_return co_await m_modelExecutor.perform(token, std::move(job));
}

} // namespace sayloom
