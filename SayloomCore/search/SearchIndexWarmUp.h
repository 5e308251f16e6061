#pragma once

#include "foundation/Cancellation.h"
#include "records/Meeting.h"
#include "search/TranscriptSearchIndex.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>

#include <functional>
#include <memory>

namespace sayloom {

class ModelContainer;

// Fills an index owner's `TranscriptSearchIndex` before a search: builds the documents of the
// meetings it misses in a background store context and stores them unless the index was emptied
// meanwhile (then it builds again, at most `maxBuilds` times in all). Runs on the owner's thread;
// callers that come while a warm-up runs wait for it and then warm what is still missing.
class SearchIndexWarmUp {
public:
    static constexpr int maxBuilds = 3;

    SearchIndexWarmUp(TranscriptSearchIndex &index, std::shared_ptr<ModelContainer> container);
    ~SearchIndexWarmUp();

    // Returns when the index holds the meetings' documents or the attempt ended (a failed or
    // cancelled build, or three builds lost to emptyings).
    QCoro::Task<> warm(QList<Meeting> meetings);
    // Stops the running warm-up and its build (a save changed what they read).
    void cancel();
    bool isRunning() const { return m_running.has_value(); }

    // Called on the owner's thread right after each build started (for tests and tracing).
    void setBuildStartedObserver(std::function<void()> observer) { m_buildStarted = std::move(observer); }
    int buildsStarted() const { return m_buildsStarted; }

private:
    QCoro::Task<> pass(QList<QUuid> ids, QHash<QUuid, Date> dates, CancellationToken token);

    TranscriptSearchIndex &m_index;
    std::shared_ptr<ModelContainer> m_container;
    std::optional<QFuture<void>> m_running;
    std::shared_ptr<CancellationSource> m_warmTask;
    std::shared_ptr<CancellationSource> m_warmWork;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::function<void()> m_buildStarted;
    int m_buildsStarted = 0;
};

} // namespace sayloom
