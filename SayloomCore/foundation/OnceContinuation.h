#pragma once

#include "Error.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <atomic>
#include <memory>

namespace sayloom {

class CallbackDroppedError : public Error {
public:
    CallbackDroppedError() : Error(QStringLiteral("Операция завершилась, не сообщив результата.")) {}
};

// Bridges a callback-style library call to a coroutine. The first `resume` wins; any later one is
// ignored, from any thread. When every copy is dropped without a resume, the awaiting side gets
// `CallbackDroppedError` instead of waiting forever. The awaiting coroutine resumes on its own
// thread even when the callback fires on a foreign one.
template <class T>
class OnceContinuation {
public:
    OnceContinuation() : m_state(std::make_shared<State>()) {}

    // Returns false when a result had already been delivered and this one was ignored.
    bool resume(T value) const { return m_state->deliver(std::move(value)); }
    bool fail(std::exception_ptr error) const { return m_state->deliverError(std::move(error)); }
    int ignoredCount() const { return m_state->ignored.load(); }

    QFuture<T> future() const { return m_state->promise.future(); }

private:
    struct State {
        QPromise<T> promise;
        std::atomic<bool> fired{false};
        std::atomic<int> ignored{0};

        State() { promise.start(); }
        ~State()
        {
            if (!fired.load()) {
                promise.setException(std::make_exception_ptr(CallbackDroppedError()));
                promise.finish();
            }
        }
        bool claim()
        {
            if (fired.exchange(true)) {
                ++ignored;
                return false;
            }
            return true;
        }
        bool deliver(T value)
        {
            if (!claim())
                return false;
            promise.addResult(std::move(value));
            promise.finish();
            return true;
        }
        bool deliverError(std::exception_ptr error)
        {
            if (!claim())
                return false;
            promise.setException(std::move(error));
            promise.finish();
            return true;
        }
    };

    std::shared_ptr<State> m_state;
};

// Starts a callback-style call and waits for its first answer: `start` receives a copyable
// `OnceContinuation<T>` and hands it to the library. Only the library's copies keep it alive.
template <class T, class Start>
QCoro::Task<T> awaitOnce(Start start)
{
    QFuture<T> future;
    {
        OnceContinuation<T> continuation;
        future = continuation.future();
        start(continuation);
    }
    co_return co_await future;
}

} // namespace sayloom
