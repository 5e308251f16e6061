#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sayloom {

// A serial work queue on one thread of its own: jobs run one at a time in the order they were
// posted. Audio callbacks post copied samples here so that encoding never runs on them.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();   // runs what is queued, then ends the thread

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // Ends a queue whose owner may be going away on the queue's own thread (its last reference
    // dropped inside a job): there the queue is left to end by itself instead of being destroyed
    // under its running job.
    static void dispose(std::unique_ptr<SerialQueue> &queue);

    void post(std::function<void()> job);
    // Runs the job on the queue and waits for it; from the queue's own thread it runs at once.
    void sync(const std::function<void()> &job);
    bool isCurrent() const;
    const QString &label() const { return m_label; }
    size_t pending() const;

private:
    void run();

    QString m_label;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_ending = false;
    bool m_selfOwned = false;   // disposed from its own thread: deletes itself when done
    std::thread m_thread;
};

} // namespace sayloom
