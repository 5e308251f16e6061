#pragma once

#include <QString>

#include <functional>

namespace sayloom {

// Where the model machinery writes its lifecycle lines ("[model] Parakeet v3: источник — зеркало"):
// the recording lifecycle log, unless another writer is installed (tests collect the lines).
namespace LifecycleLogSink {

using Writer = std::function<void(const QString &message)>;

// Replaces the writer for the whole process; an empty writer restores the lifecycle log.
// Returns the writer that was installed before, so that a caller can put it back.
Writer install(Writer writer);

// Hands one line to the installed writer. Safe from any thread; never throws.
void log(const QString &message);

} // namespace LifecycleLogSink

} // namespace sayloom
