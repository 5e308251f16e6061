#pragma once

#include <QString>

namespace sayloom {

// Command-line texts go out as UTF-8 bytes, unbuffered, so that they reach the terminal in the
// order they were written even when the process ends right after.
void writeStandardOutput(const QString &text);
void writeStandardError(const QString &text);

// Ends the command that is running with an exit status. A command (or a guard it calls) throws it
// where the process must end; the chain catches it and returns the status from `main`, so that
// objects on the way unwind normally.
struct CommandExit {
    int status = 0;
};

} // namespace sayloom
