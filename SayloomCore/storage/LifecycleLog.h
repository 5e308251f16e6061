#pragma once

#include <QString>

namespace sayloom {

// The recording lifecycle log: what happened to recordings and the work around them (capture
// starts and stops, finalisation, processing, model downloads, engine loading, failed critical
// saves), kept as "recording-lifecycle.log" in the data folder in force and echoed to the system
// log as "[Sayloom][rec] ...". One line per call: "2026-03-05 14:07:09 +0000 <message>" (UTC).
// No state, no lock, no failure: the file is opened anew in append mode for every line, so lines
// of concurrent callers and processes stay whole. A missing data folder is not created here.

namespace LifecycleLog {

void log(const QString &message);

// The file the next line goes to: "recording-lifecycle.log" beside the recordings root of
// `AppSettings::StorageLocation::current()`.
QString fileURL();

// The line written for a message at a moment (seconds since 1970), line feed included.
QString line(const QString &message, double secondsSince1970);

} // namespace LifecycleLog

} // namespace sayloom
