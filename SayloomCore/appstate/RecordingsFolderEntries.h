#pragma once

#include <QString>

namespace sayloom::RecordingsFolderEntries {

// Removes one entry below the recordings root with everything inside it. A symbolic link is
// removed as a link: its target, wherever it is, stays. True when nothing is left at `path`.
bool remove(const QString &path);

} // namespace sayloom::RecordingsFolderEntries
