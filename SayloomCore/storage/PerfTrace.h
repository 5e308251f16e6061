#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace sayloom {

// Performance markers of the launch and a few interactive paths: named intervals and points,
// written (when enabled) as one log line each, "[perf] perf <name> <ms with one decimal> ms <detail>".
// Names in use: "launch.main", "launch.preStore", "launch.storeOpenAndSnapshot",
// "launch.modelContainer", "launch.storeProbe", "launch.appDelegateInit",
// "launch.recoverInterrupted", "launch.didFinishLaunching", "meetings.listFetch" (50 ms),
// "people.firstFetch", "window.open", "meeting.open".
namespace PerfTrace {

// Whether lines are written; false at start. The program's entry turns it on at the start of a
// graphical launch, before other threads run.
bool isEnabled();
void setEnabled(bool enabled);

// Monotonic time in nanoseconds.
std::uint64_t now();
// Milliseconds since a `now()` reading.
double elapsedMs(std::uint64_t since);
// Milliseconds since this process started, from the kernel's record of it; none when unreadable.
std::optional<double> msSinceProcessStart();

// Writes one line when enabled; an empty detail leaves the line ending in "ms ".
void log(const QString &name, double ms, const QString &detail);
// A point: logs the time since the process started with the detail "since-process-start".
void mark(const QString &name);

// The observer of every line written (for tests); empty removes it.
void setLineObserver(void (*observer)(const QString &line));

// Runs `body` and logs its duration when at least `thresholdMs` ms, also when it throws (the
// exception passes on unchanged).
template <class Body>
decltype(auto) measure(const QString &name, double thresholdMs, Body &&body)
{
    struct Interval {
        const QString &name;
        double thresholdMs;
        std::uint64_t start = now();
        ~Interval()
        {
            const double ms = elapsedMs(start);
            if (thresholdMs <= ms)
                log(name, ms, QString());
        }
    } interval{name, thresholdMs};
    return body();
}

} // namespace PerfTrace

} // namespace sayloom
