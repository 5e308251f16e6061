#include "ModelFetchGate.h"

namespace sayloom {

ModelFetchGate &ModelFetchGate::shared()
{
    static ModelFetchGate *gate = new ModelFetchGate();   // lives for the whole process
    return *gate;
}

QFuture<void> ModelFetchGate::acquire()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    std::lock_guard lock(m_mutex);
    if (!m_busy) {
        m_busy = true;
        promise->finish();
    } else {
        m_waiters.push_back(std::move(promise));
    }
    return future;
}

void ModelFetchGate::release()
{
    std::shared_ptr<QPromise<void>> next;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiters.empty()) {
            m_busy = false;
            return;
        }
        // The gate stays held across the hand-over, so a newcomer queues behind this waiter.
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    next->finish();
}

int ModelFetchGate::waitingCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_waiters.size());
}

bool ModelFetchGate::isBusy() const
{
    std::lock_guard lock(m_mutex);
    return m_busy;
}

} // namespace sayloom
