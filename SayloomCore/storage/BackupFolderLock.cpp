#include "storage/BackupFolderLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace sayloom {

std::unique_ptr<BackupFolderLock> BackupFolderLock::acquire(const QString &folder, double waitSeconds)
{
    return acquireFile(QDir(folder).filePath(QStringLiteral(".lock")), waitSeconds);
}

std::unique_ptr<BackupFolderLock> BackupFolderLock::acquireFile(const QString &lockFile, double waitSeconds,
                                                                mode_t permissions)
{
    const QByteArray path = QFile::encodeName(lockFile);
    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return std::unique_ptr<BackupFolderLock>(new BackupFolderLock(fd));
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
    return nullptr;
}

BackupFolderLock::~BackupFolderLock()
{
    release();
}

void BackupFolderLock::release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace sayloom
