#include "capture/RecordingLifecycleLog.h"

#include "storage/LifecycleLog.h"

#include <cstdio>
#include <mutex>

namespace sayloom::RecordingLifecycleLog {

namespace {
std::mutex &writerMutex()
{
    static std::mutex mutex;
    return mutex;
}
Writer &currentWriter()
{
    static Writer writer;
    return writer;
}
} // namespace

void setWriter(Writer writer)
{
    std::lock_guard guard(writerMutex());
    currentWriter() = std::move(writer);
}

void log(const QString &message)
{
    Writer writer;
    {
        std::lock_guard guard(writerMutex());
        writer = currentWriter();
    }
    try {
        if (writer)
            writer(message);
        else
            LifecycleLog::log(message);
    } catch (...) {
    }
}

QString number(const char *printfFormat, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, printfFormat, value);
    return QString::fromLatin1(buffer);
}

} // namespace sayloom::RecordingLifecycleLog
