#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace sayloom {

// The fields of /proc/<pid>/stat that follow the program name, from field 3 (the state) on, so
// field n is at index n - 3. The name in parentheses may hold blanks and parentheses itself: the
// fields begin after the last ")". None when the file cannot be read or has no name.
std::optional<QList<QByteArray>> processStatFields(qint64 processId);

// A pidfd for the process at the other end of a local socket: the kernel's own (fixed at connect
// time) where it offers one, otherwise one opened on `processId`. -1 when neither works.
int peerProcessDescriptor(int socketDescriptor, qint64 processId);

// Whether the process behind the pidfd still runs: a pidfd turns readable when it exits, and
// while it runs its pid cannot have been given to another process.
bool processStillRunning(int pidfd);

} // namespace sayloom
