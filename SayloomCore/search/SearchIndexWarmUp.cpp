#include "SearchIndexWarmUp.h"

#include "foundation/Log.h"
#include "search/TranscriptDocumentBuilder.h"

#include <QCoroFuture>
#include <QPromise>

using namespace Qt::StringLiterals;

namespace sayloom {

SearchIndexWarmUp::SearchIndexWarmUp(TranscriptSearchIndex &index, std::shared_ptr<ModelContainer> container)
    : m_index(index), m_container(std::move(container))
{
}

SearchIndexWarmUp::~SearchIndexWarmUp()
{
    *m_alive = false;
    cancel();
}

void SearchIndexWarmUp::cancel()
{
    if (m_warmWork)
        m_warmWork->cancel();
    if (m_warmTask)
        m_warmTask->cancel();
}

QCoro::Task<> SearchIndexWarmUp::warm(QList<Meeting> meetings)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Another warm-up runs: wait for it, then look again at what it left missing.
    while (*alive && m_running) {
        QFuture<void> running = *m_running;
        co_await running;
    }
    if (!*alive || m_index.uncachedMeetingIDs(meetings).isEmpty())
        co_return;

    QList<QUuid> ids;
    QHash<QUuid, Date> dates;
    for (const Meeting &meeting : meetings) {
        const QUuid id = meeting.id();
        if (!dates.contains(id))
            ids.append(id);
        dates.insert(id, meeting.startedAt());
    }

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_running = promise->future();
    auto source = std::make_shared<CancellationSource>();
    m_warmTask = source;
    const CancellationToken token = source->token();
    co_await pass(std::move(ids), std::move(dates), token);
    if (*alive) {
        m_running.reset();
        if (m_warmTask == source)
            m_warmTask.reset();
    }
    promise->finish();
}

QCoro::Task<> SearchIndexWarmUp::pass(QList<QUuid> ids, QHash<QUuid, Date> dates, CancellationToken token)
{
    const std::shared_ptr<bool> alive = m_alive;
    for (int build = 0; build < maxBuilds; ++build) {
        if (!*alive || token.isCancelled())
            co_return;
        QList<QUuid> missing = m_index.uncachedIDs(ids);
        if (missing.isEmpty())
            co_return;
        const qint64 generation = m_index.generation();
        auto builder = std::make_shared<TranscriptDocumentBuilder>(m_container);
        auto work = std::make_shared<CancellationSource>();
        m_warmWork = work;
        const CancellationToken workToken = work->token();
        QCoro::Task<TranscriptDocumentBuilder::Result> job = builder->build(std::move(missing), workToken);
        ++m_buildsStarted;
        if (m_buildStarted)
            m_buildStarted();
        TranscriptDocumentBuilder::Result built;
        try {
            built = co_await job;
        } catch (const CancellationError &) {
            if (*alive && m_warmWork == work)
                m_warmWork.reset();
            co_return;
        } catch (const std::exception &error) {
            // The next search tries again.
            if (*alive && m_warmWork == work)
                m_warmWork.reset();
            Log::write(u"SearchIndexWarmUp", u"search documents not built: %1"_s.arg(QString::fromUtf8(error.what())));
            co_return;
        }
        if (!*alive)
            co_return;
        if (m_warmWork == work)
            m_warmWork.reset();
        if (token.isCancelled())
            co_return;
        if (m_index.store(built.documents, dates, generation, built.postings))
            co_return;
    }
}

} // namespace sayloom
