#include "capture/CaptureThreading.h"

#include "capture/CaptureClock.h"
#include "capture/StreamTimeline.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sayloom {

void postToMain(std::function<void()> job)
{
    if (!job)
        return;
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
    else
        job();
}

bool sleepFor(double seconds, const std::stop_token &token)
{
    // Sleeps without waking up in between: a stop request wakes the wait at once.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, token, std::chrono::duration<double>(seconds), [] { return false; });
    return !token.stop_requested();
}

void waitForTail(const std::atomic<double> &lastArrival, const std::function<bool()> &behind)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(StreamTimeline::kLossBoundSeconds);
    auto flowing = [&] {
        const double last = lastArrival.load();
        return last == 0 || CaptureClock::monotonicSeconds() - last < StreamTimeline::kLossBoundSeconds;
    };
    while (flowing() && behind() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace sayloom
