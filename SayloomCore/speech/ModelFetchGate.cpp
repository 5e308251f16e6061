#include "speech/ModelFetchGate.h"

namespace sayloom {

ModelFetchGate &ModelFetchGate::shared()
{
    static ModelFetchGate gate;
    return gate;
}

bool ModelFetchGate::isBusy() const
{
    QMutexLocker lock(&m_mutex);
    return m_busy;
}

int ModelFetchGate::waitingCount() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_waiters.size());
}

QFuture<void> ModelFetchGate::acquire()
{
    auto promise = std::make_unique<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QMutexLocker lock(&m_mutex);
    if (!m_busy) {
        m_busy = true;
        promise->finish();
        return future;
    }
    m_waiters.push_back(std::move(promise));
    return future;
}

void ModelFetchGate::release()
{
    std::unique_ptr<QPromise<void>> next;
    {
        QMutexLocker lock(&m_mutex);
        if (m_waiters.empty()) {
            m_busy = false;
            return;
        }
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    // `busy` stays set: the gate passes straight to the first waiter.
    next->finish();
}

} // namespace sayloom
