#include "storage/PerfTrace.h"

#include "foundation/Log.h"
#include "foundation/ProcessStat.h"


#include <atomic>
#include <ctime>
#include <unistd.h>

namespace sayloom::PerfTrace {

namespace {
std::atomic<bool> g_enabled{false};
std::atomic<void (*)(const QString &)> g_observer{nullptr};

std::uint64_t nanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return std::uint64_t(now.tv_sec) * 1000000000ull + std::uint64_t(now.tv_nsec);
}
} // namespace

bool isEnabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

void setEnabled(bool enabled)
{
    g_enabled.store(enabled, std::memory_order_relaxed);
}

std::uint64_t now()
{
    return nanoseconds(CLOCK_MONOTONIC);
}

double elapsedMs(std::uint64_t since)
{
    return double(now() - since) / 1000000.0;
}

std::optional<double> msSinceProcessStart()
{
    // Field 22 of /proc/self/stat is the start time in clock ticks after boot; the boot clock
    // gives the time since boot, so their difference is the age of the process.
    const std::optional<QList<QByteArray>> fields = processStatFields(::getpid());
    if (!fields || fields->size() < 20)
        return std::nullopt;
    bool ok = false;
    const qulonglong startTicks = fields->at(19).toULongLong(&ok);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!ok || ticksPerSecond <= 0)
        return std::nullopt;
    const double sinceBootMs = double(nanoseconds(CLOCK_BOOTTIME)) / 1000000.0;
    const double startMs = double(startTicks) * 1000.0 / double(ticksPerSecond);
    return sinceBootMs - startMs;
}

void log(const QString &name, double ms, const QString &detail)
{
    if (!isEnabled())
        return;
    const QString line = QStringLiteral("perf ") + name + u' ' + QString::number(ms, 'f', 1) + QStringLiteral(" ms ") + detail;
    Log::write(u"perf", line);
    if (auto observer = g_observer.load())
        observer(line);
}

void mark(const QString &name)
{
    if (!isEnabled())
        return;
    if (std::optional<double> ms = msSinceProcessStart())
        log(name, *ms, QStringLiteral("since-process-start"));
}

void setLineObserver(void (*observer)(const QString &line))
{
    g_observer.store(observer);
}

} // namespace sayloom::PerfTrace
