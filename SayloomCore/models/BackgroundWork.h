#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace sayloom {

// Runs blocking file work (hashing, unpacking, removing folders) on the global thread pool and
// resumes the awaiting coroutine on its own thread. The job's exception keeps its type.
template <class F, class R = std::invoke_result_t<F &>>
QCoro::Task<R> runInBackground(F job)
{
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> future = promise->future();
    auto work = [promise, job = std::move(job)]() mutable {
        try {
            if constexpr (std::is_void_v<R>)
                job();
            else
                promise->addResult(job());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    };
    QThreadPool::globalInstance()->start(std::move(work));
    if constexpr (std::is_void_v<R>)
        co_await future;
    else
        co_return co_await future;
}

} // namespace sayloom
