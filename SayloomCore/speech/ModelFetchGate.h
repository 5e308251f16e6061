#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QMutex>
#include <QPromise>

#include <deque>
#include <functional>
#include <memory>
#include <type_traits>

namespace sayloom {

// Lets only one speech-model fetch or load run at a time in the whole process: downloads,
// installations, deletions and the engines' model loads wait for each other in arrival order.
// Waiting has no time-out and cannot be cancelled; a cancelled caller still waits for its turn
// and its body then sees the cancellation itself.
class ModelFetchGate {
public:
    ModelFetchGate() = default;
    ModelFetchGate(const ModelFetchGate &) = delete;
    ModelFetchGate &operator=(const ModelFetchGate &) = delete;

    // The one process-wide gate.
    static ModelFetchGate &shared();

    bool isBusy() const;
    int waitingCount() const;

    // Runs `body` (a callable giving a `QCoro::Task<R>`) while holding the gate and gives back its
    // result or rethrows its error; the gate is released in both cases.
    template <class Body, class R = typename std::invoke_result_t<Body &>::value_type>
    QCoro::Task<R> withLock(Body body)
    {
        QFuture<void> turn = acquire();
        co_await turn;
        Releaser releaser(*this);
        if constexpr (std::is_void_v<R>) {
            co_await body();
        } else {
            R result = co_await body();
            co_return result;
        }
    }

    // The same for blocking work on a worker thread (an engine's actor): waits for the turn by
    // blocking the calling thread, then runs `body` and hands the gate on. Never call it on a
    // thread whose event loop the current holder needs to finish.
    template <class Body, class R = std::invoke_result_t<Body &>>
    R withLockBlocking(Body body)
    {
        acquire().waitForFinished();
        Releaser releaser(*this);
        return body();
    }

    // The two halves of `withLock`, for callers that cannot hand over a body.
    QFuture<void> acquire();
    void release();

private:
    struct Releaser {
        ModelFetchGate &gate;
        explicit Releaser(ModelFetchGate &g) : gate(g) {}
        ~Releaser() { gate.release(); }
    };

    mutable QMutex m_mutex;
    bool m_busy = false;
    std::deque<std::unique_ptr<QPromise<void>>> m_waiters;
};

} // namespace sayloom
