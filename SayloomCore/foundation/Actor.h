#pragma once

#include "Cancellation.h"
#include "Error.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <atomic>
#include <memory>
#include <type_traits>

namespace sayloom {

class ActorStoppedError : public Error {
public:
    ActorStoppedError() : Error(QStringLiteral("Работа прервана: служба уже остановлена.")) {}
};

namespace actorJobs {

template <class F>
decltype(auto) invokeJob(F &job, const CancellationToken &token)
{
    if constexpr (std::is_invocable_v<F &, const CancellationToken &>)
        return job(token);
    else
        return job();
}

template <class F>
using JobResult = std::decay_t<decltype(invokeJob(std::declval<F &>(), std::declval<const CancellationToken &>()))>;

} // namespace actorJobs

// An object whose work runs in order on its own worker thread. Callers `co_await` the results and
// resume on the thread they awaited from (the main thread for interface code). Exceptions thrown
// by a job reach the awaiting coroutine with their type intact.
//
// A derived actor whose jobs touch its own members calls `stopAndWait()` first thing in its
// destructor, so that no job runs against members that are already gone.
class Actor {
public:
    explicit Actor(const QString &name = QString());
    virtual ~Actor();

    Actor(const Actor &) = delete;
    Actor &operator=(const Actor &) = delete;

    QThread *thread() const { return m_thread.get(); }
    bool isOnActorThread() const { return QThread::currentThread() == m_thread.get(); }
    // True once the actor refuses new work (its stop has begun).
    bool isStopping() const { return m_stopping->load(); }

    // Queues the job; it receives a `CancellationToken` when it accepts one. A job whose token was
    // cancelled while it waited is never called and ends with `CancellationError`.
    template <class F, class R = actorJobs::JobResult<F>>
    QFuture<R> post(CancellationToken token, F job)
    {
        auto state = std::make_shared<JobState<R>>();
        state->promise.start();
        QFuture<R> future = state->promise.future();
        if (m_stopping->load() || !m_inbox)
            return future;   // the state's guard ends it with ActorStoppedError
        QMetaObject::invokeMethod(
            m_inbox.get(),
            [state, job = std::move(job), token, stopping = m_stopping]() mutable {
                try {
                    if (stopping->load())
                        throw ActorStoppedError();
                    token.throwIfCancelled();
                    if constexpr (std::is_void_v<R>)
                        actorJobs::invokeJob(job, token);
                    else
                        state->promise.addResult(actorJobs::invokeJob(job, token));
                } catch (...) {
                    state->promise.setException(std::current_exception());
                }
                state->promise.finish();
                state->settled = true;
            },
            Qt::QueuedConnection);
        return future;
    }

    template <class F>
    auto post(F job)
    {
        return post(CancellationToken(), std::move(job));
    }

    template <class F, class R = actorJobs::JobResult<F>>
    QCoro::Task<R> run(CancellationToken token, F job)
    {
        auto future = post(std::move(token), std::move(job));
        if constexpr (std::is_void_v<R>)
            co_await future;
        else
            co_return co_await future;
    }

    template <class F>
    auto run(F job)
    {
        return run(CancellationToken(), std::move(job));
    }

protected:
    // Refuses new work, lets the running job finish and ends the worker thread. Jobs still queued
    // end with `ActorStoppedError`. Safe to call more than once.
    void stopAndWait();

private:
    template <class R>
    struct JobState {
        QPromise<R> promise;
        bool settled = false;
        // A future is never left without a result or an error: awaiting one would crash.
        ~JobState()
        {
            if (!settled) {
                promise.setException(std::make_exception_ptr(ActorStoppedError()));
                promise.finish();
            }
        }
    };

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_inbox;
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
};

} // namespace sayloom
