#pragma once

#include <QString>

#include <memory>

#include <sys/types.h>

namespace sayloom {

// The exclusive lock of the Backups folder between processes of the application (and between two
// acquisitions in one process): an advisory whole-file lock (flock) on the empty file ".lock" in
// the folder, held while this object keeps its descriptor open. A holder that dies releases it.
class BackupFolderLock {
public:
    // Tries once (`waitSeconds` 0) or until the wait runs out, in 50 ms steps. None when the lock
    // is held elsewhere, the file cannot be opened (a missing folder included) or locking fails.
    static std::unique_ptr<BackupFolderLock> acquire(const QString &folder, double waitSeconds);
    // The same lock on any lock file, created with `permissions` when missing (the application's
    // other lock files use it too).
    static std::unique_ptr<BackupFolderLock> acquireFile(const QString &lockFile, double waitSeconds,
                                                         mode_t permissions = 0644);

    ~BackupFolderLock();
    BackupFolderLock(const BackupFolderLock &) = delete;
    BackupFolderLock &operator=(const BackupFolderLock &) = delete;

    // Unlocks and closes once; later calls do nothing.
    void release();
    bool isHeld() const { return m_fd >= 0; }

private:
    explicit BackupFolderLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace sayloom
