#pragma once

#include <QString>

#include <functional>

namespace sayloom {

// Where the capture writes the lines that explain the shape of a recording (re-arms, holes filled
// with silence, outages, route changes): the recording lifecycle log, unless a writer was set
// (tests read the lines that way).
namespace RecordingLifecycleLog {

using Writer = std::function<void(const QString &message)>;

// Replaces the writer for the whole process (an empty writer restores the lifecycle log). Thread-safe.
void setWriter(Writer writer);
// Writes one line; never throws. Callable from any thread.
void log(const QString &message);

// One number formatted as the C library's printf does ("%.1f", "%+.2f": halves to even).
QString number(const char *printfFormat, double value);

} // namespace RecordingLifecycleLog

} // namespace sayloom
