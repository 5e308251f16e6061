#include "capture/SerialQueue.h"

#include "foundation/Error.h"
#include "foundation/Log.h"

#include <pthread.h>

namespace sayloom {

SerialQueue::SerialQueue(QString label) : m_label(std::move(label))
{
    m_thread = std::thread([this] { run(); });
    pthread_setname_np(m_thread.native_handle(), m_label.right(15).toLatin1().constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard guard(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void SerialQueue::dispose(std::unique_ptr<SerialQueue> &queue)
{
    if (!queue)
        return;
    if (!queue->isCurrent()) {
        queue.reset();
        return;
    }
    SerialQueue *running = queue.release();
    {
        std::lock_guard guard(running->m_mutex);
        running->m_ending = true;
        running->m_selfOwned = true;
    }
}

void SerialQueue::post(std::function<void()> job)
{
    {
        std::lock_guard guard(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()> &job)
{
    if (isCurrent()) {
        job();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    post([&] {
        job();
        std::lock_guard guard(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

size_t SerialQueue::pending() const
{
    std::lock_guard guard(m_mutex);
    return m_jobs.size();
}

void SerialQueue::run()
{
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                if (m_selfOwned) {
                    lock.unlock();
                    delete this;   // the destructor sees its own thread and detaches it
                }
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            Log::write(u"SerialQueue", QString(m_label + QStringLiteral(": ") + describeException(std::current_exception())));
        }
    }
}

} // namespace sayloom
