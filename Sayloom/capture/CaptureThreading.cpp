#include "capture/CaptureThreading.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <mutex>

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

} // namespace sayloom
