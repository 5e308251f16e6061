#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>

namespace sayloom {

namespace detail {
template <class T>
struct TaskValue;
template <class T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
};
} // namespace detail

// Lets only one model fetch run at a time in the whole process: every download, installation,
// removal and load of model files runs inside `ModelFetchGate::shared()`. Jobs run one after the
// other in the order in which they asked. Waiting cannot be cancelled: a job whose caller gave up
// still gets its turn and checks its own cancellation once it runs. A job must never ask the same
// gate again from inside its own work (it would wait behind itself for ever).
class ModelFetchGate {
public:
    ModelFetchGate() = default;
    ModelFetchGate(const ModelFetchGate &) = delete;
    ModelFetchGate &operator=(const ModelFetchGate &) = delete;

    // The one gate of the process, created on first use.
    static ModelFetchGate &shared();

    // Runs an asynchronous job (a callable returning `QCoro::Task<T>`) with the gate held and
    // returns its value or rethrows its error; the gate is handed on in both cases. The awaiting
    // coroutine resumes on its own thread.
    template <class F, class R = typename detail::TaskValue<std::invoke_result_t<F &>>::type>
    QCoro::Task<R> withLock(F job)
    {
        QFuture<void> turn = acquire();
        co_await turn;
        Holder holder(*this);
        if constexpr (std::is_void_v<R>)
            co_await job();
        else
            co_return co_await job();
    }

    // The same for blocking work on a worker thread (an engine's actor): waits for the turn by
    // blocking the calling thread. Never call it on a thread whose event loop a gate holder needs.
    template <class F, class R = std::invoke_result_t<F &>>
    R withLockBlocking(F job)
    {
        acquire().waitForFinished();
        Holder holder(*this);
        return job();
    }

    // The number of jobs waiting for their turn.
    int waitingCount() const;
    // True while a job holds the gate.
    bool isBusy() const;

private:
    struct Holder {
        explicit Holder(ModelFetchGate &gate) : gate(gate) {}
        ~Holder() { gate.release(); }
        ModelFetchGate &gate;
    };

    // A finished future when the gate was free (it is now held), else a future that finishes when
    // the gate is handed to this caller.
    QFuture<void> acquire();
    // Hands the gate to the oldest waiter, or marks it free.
    void release();

    mutable std::mutex m_mutex;
    bool m_busy = false;
    std::deque<std::shared_ptr<QPromise<void>>> m_waiters;
};

} // namespace sayloom
