#pragma once

#include "foundation/Cancellation.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <memory>

namespace sayloom {

// A task the assistant view model started (an answer, a digest, a follow-up request): callers
// await its end and may cancel it. Cancelling hands a cancelled token to every model call of the
// task, which then ends quietly. Used on the main thread.
class AssistantTask {
public:
    AssistantTask()
        : m_done(std::make_shared<QPromise<void>>())
    {
        m_done->start();
        m_future = m_done->future();
    }
    ~AssistantTask() { markFinished(); }

    AssistantTask(const AssistantTask &) = delete;
    AssistantTask &operator=(const AssistantTask &) = delete;

    void cancel() { m_cancellation.cancel(); }
    bool isCancelled() const { return m_cancellation.isCancelled(); }
    CancellationToken token() const { return m_cancellation.token(); }

    bool isFinished() const { return m_finished; }
    // Resumes once the task's body has ended, whichever way.
    QCoro::Task<> finished() const
    {
        QFuture<void> future = m_future;
        co_await future;
    }
    QFuture<void> future() const { return m_future; }

    // Called once by the body's end.
    void markFinished()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_done->finish();
    }

private:
    CancellationSource m_cancellation;
    std::shared_ptr<QPromise<void>> m_done;
    QFuture<void> m_future;
    bool m_finished = false;
};

using AssistantTaskHandle = std::shared_ptr<AssistantTask>;

} // namespace sayloom
