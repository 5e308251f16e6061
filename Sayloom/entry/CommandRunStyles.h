#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>

namespace sayloom {

// How a command's body is awaited. Every helper returns 0 once the body reached its end and lets
// the body's exception (a `CommandExit` among them) reach the chain on the main thread.

// Runs `body` on a thread of its own while the main thread waits for it. The body must never
// need the main thread.
int runInBackground(const std::function<void()> &body);

// A completion mark for a main-thread task: the task sets `done` as its last action.
struct Flag {
    bool done = false;
};
// The mark of the recording adoption command: the same kind of mark under its own name.
using AdoptFlag = Flag;

// Starts the coroutine that `makeTask` returns on the main thread and keeps the main thread's
// event loop turning, in slices of 0.05 seconds, until the task set its completion mark.
// Creates the application object of a command-line run when there is none yet.
int runMainThreadTask(const std::function<QCoro::Task<>()> &makeTask);

// The application object of a command-line run (a core application: no display is needed),
// created on first use from the captured process arguments; when an application object already
// exists, that one is used.
void ensureCommandLineApplication();
// Deletes the application object that `ensureCommandLineApplication` made, if any; `main` calls it
// before it returns a command's status.
void destroyCommandLineApplication();

} // namespace sayloom
