#include "LaunchTrace.h"

#include "foundation/Log.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <atomic>
#include <ctime>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom::LaunchTrace {
namespace {

std::atomic<bool> g_enabled{false};

} // namespace

void setEnabled(bool enabled)
{
    g_enabled.store(enabled, std::memory_order_relaxed);
}

bool isEnabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

std::optional<double> msSinceProcessStart()
{
    // /proc/self/stat: the 22nd field is the start time in clock ticks after boot. The second
    // field (the command name) may itself hold blanks and parentheses, so count from its end.
    QFile stat(u"/proc/self/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    // Fields after the name start with the 3rd (state), so the 22nd is at index 19.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const qulonglong startTicks = fields.at(19).toULongLong(&ok);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!ok || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return std::nullopt;
    const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    const double startMs = static_cast<double>(startTicks) * 1000.0 / static_cast<double>(ticksPerSecond);
    return nowMs - startMs;
}

void log(const QString &name, double milliseconds, const QString &detail)
{
    if (!isEnabled())
        return;
    Log::write(u"PerfTrace", QString(u"perf "_s + name + u' ' + QString::number(milliseconds, 'f', 1) + u" ms "_s + detail));
}

void mark(const QString &name)
{
    if (!isEnabled())
        return;
    if (const auto milliseconds = msSinceProcessStart())
        log(name, *milliseconds, u"since-process-start"_s);
}

} // namespace sayloom::LaunchTrace
