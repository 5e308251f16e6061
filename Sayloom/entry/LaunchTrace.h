#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <utility>

namespace sayloom {

// Markers of the graphical launch: one log line per marker, "perf <name> <ms> ms <detail>", with
// one decimal. A point marker gives the time since the process started ("since-process-start"), an
// interval the time spent in its body. Lines are written only when the trace is on, which the entry
// decides once, before any other thread runs.
namespace LaunchTrace {

void setEnabled(bool enabled);
bool isEnabled();

// Milliseconds since this process started, from the kernel's record of the process; none when
// it cannot be read.
std::optional<double> msSinceProcessStart();

void log(const QString &name, double milliseconds, const QString &detail);
void mark(const QString &name);

// Runs `body`, then logs its duration when it is at least `thresholdMs` (also when the body
// throws: the exception passes on unchanged).
template <class Body>
decltype(auto) measure(const QString &name, double thresholdMs, Body &&body)
{
    struct Interval {
        const QString &name;
        double thresholdMs;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        ~Interval()
        {
            const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
            if (thresholdMs <= spent.count())
                log(name, spent.count(), QString());
        }
    } interval{name, thresholdMs};
    return std::forward<Body>(body)();
}

} // namespace LaunchTrace

} // namespace sayloom
