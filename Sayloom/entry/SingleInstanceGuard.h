#pragma once

#include "InstanceLock.h"
#include "ProgramArguments.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>

namespace sayloom {

// Keeps a second graphical copy away from the store that the first one works on. A copy of
// another build would adapt the store to its own schema, after which the running copy (perhaps
// recording a call) could no longer save.
class SingleInstanceGuard {
public:
    struct Config {
        // The setting "sayloom.singleInstanceGuard": false lets every copy open.
        bool enabled = true;
        // The recordings folder of the data folder, for the recent-recording test.
        QString recordingsRoot;
        // How long a start waits for another copy to quit, and how often it looks.
        std::chrono::milliseconds waitWindow = std::chrono::seconds(5);
        std::chrono::milliseconds pollInterval = std::chrono::milliseconds(100);
    };

    SingleInstanceGuard(InstanceLock &lock, Config config);

    // Main thread only (modal alerts). True: this copy may open; it holds the instance lock unless
    // the user chose to open a second copy anyway or the guard is switched off.
    bool check();

    // The ordinary question when another copy runs: true when the user opens this copy anyway.
    static bool askUser(qsizetype count, const QList<RunningCopy> &copies, const InstanceLock &lock);

    // A later start that carries "sayloom:" links hands them to the running copy instead of
    // opening: true when the running copy took them. Gives up as soon as this process gets the
    // lock itself (the other copy quit), or when the wait window ends.
    bool forwardLinks(const QList<QUrl> &links);

private:
    InstanceLock &m_lock;
    Config m_config;
};

// For command-line commands that open the store: returns when the command may go on (no copy
// runs, or "--force" is on the command line, with a warning); otherwise writes the refusal to
// standard error and throws `CommandExit` with status 1.
void refuseIfAppIsRunning(const ProgramArguments &arguments = ProgramArguments::process());
void refuseIfAppIsRunning(const ProgramArguments &arguments, const InstanceLock &lock);

} // namespace sayloom
