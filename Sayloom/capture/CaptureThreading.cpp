#include "capture/CaptureThreading.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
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
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (token.stop_requested())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !token.stop_requested();
}

} // namespace sayloom
