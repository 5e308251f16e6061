#pragma once

#include "foundation/OnceContinuation.h"

#include <QCoroTask>
#include <QFuture>

#include <optional>
#include <utility>

namespace sayloom {

// Lets a coroutine sleep until a signal handler on the same thread reports a change. A change
// reported while nobody waits is kept for the next wait, so none is lost; the waiter re-checks
// its own conditions after every wake.
class Wakeup {
public:
    void wake()
    {
        if (m_waiter) {
            OnceContinuation<bool> waiter = std::move(*m_waiter);
            m_waiter.reset();
            waiter.resume(true);
        } else {
            m_pending = true;
        }
    }

    QCoro::Task<> wait()
    {
        if (m_pending) {
            m_pending = false;
            co_return;
        }
        OnceContinuation<bool> continuation;
        m_waiter = continuation;
        QFuture<bool> future = continuation.future();
        co_await future;
    }

private:
    std::optional<OnceContinuation<bool>> m_waiter;
    bool m_pending = false;
};

} // namespace sayloom
