#include "LifecycleLogSink.h"

#include "storage/LifecycleLog.h"

#include <memory>
#include <mutex>

namespace sayloom::LifecycleLogSink {
namespace {

std::mutex g_mutex;
Writer g_writer;

} // namespace

Writer install(Writer writer)
{
    std::lock_guard lock(g_mutex);
    Writer previous = std::move(g_writer);
    g_writer = std::move(writer);
    return previous;
}

void log(const QString &message)
{
    Writer writer;
    {
        std::lock_guard lock(g_mutex);
        writer = g_writer;
    }
    try {
        if (writer)
            writer(message);
        else
            LifecycleLog::log(message);
    } catch (...) {
        // A log line is never worth a failure.
    }
}

} // namespace sayloom::LifecycleLogSink
