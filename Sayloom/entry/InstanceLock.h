#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

// Another graphical copy of the application on this computer: the process that holds the
// instance lock.
struct RunningCopy {
    // The holder's process id as it wrote it into the lock file; none when it could not be read
    // (the holder may not have written it yet).
    std::optional<qint64> processId;
};

// The one-copy-per-user lock of the graphical application: `flock` on "instance.lock" in the
// runtime folder, held for the whole run by the copy that owns the data; beside it the socket
// "instance.socket" on which that copy takes links and activation requests.
class InstanceLock {
public:
    explicit InstanceLock(QString folder = defaultFolder());
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // $XDG_RUNTIME_DIR/sayloom (Qt's runtime location when the variable is unset).
    static QString defaultFolder();
    // The process's own lock, in the default folder.
    static InstanceLock &process();

    QString folder() const { return m_folder; }
    QString lockPath() const;
    QString socketPath() const;

    // Takes the lock without waiting; true when this object holds it now (also when it already
    // did). The holder writes its process id into the file.
    bool tryAcquire();
    bool isHeld() const { return m_descriptor >= 0; }
    void release();

    // The copy holding the lock when it is another process; none when the lock is free or ours.
    std::optional<RunningCopy> holder() const;

private:
    QString m_folder;
    int m_descriptor = -1;
};

// The other running copies: the holder of the process's instance lock, when that is another
// process. Command-line tools call it (through `refuseIfAppIsRunning` among others).
QList<RunningCopy> otherRunningCopies();
QList<RunningCopy> otherRunningCopies(const InstanceLock &lock);

} // namespace sayloom
