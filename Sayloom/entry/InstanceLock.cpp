#include "InstanceLock.h"

#include "settings/AppSettings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

std::optional<qint64> readProcessId(int descriptor)
{
    char buffer[32] = {};
    const ssize_t count = ::pread(descriptor, buffer, sizeof buffer - 1, 0);
    if (count <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 processId = QByteArray(buffer, count).trimmed().toLongLong(&ok);
    if (!ok || processId <= 0)
        return std::nullopt;
    return processId;
}

} // namespace

InstanceLock::InstanceLock(QString folder) : m_folder(std::move(folder)) {}

InstanceLock::~InstanceLock()
{
    release();
}

QString InstanceLock::defaultFolder()
{
    return AppSettings::runtimeDirectory();
}

InstanceLock &InstanceLock::process()
{
    static InstanceLock lock;
    return lock;
}

QString InstanceLock::lockPath() const
{
    return QDir(m_folder).filePath(u"instance.lock"_s);
}

QString InstanceLock::socketPath() const
{
    return QDir(m_folder).filePath(u"instance.socket"_s);
}

bool InstanceLock::tryAcquire()
{
    if (isHeld())
        return true;
    const QByteArray folder = QFile::encodeName(m_folder);
    if (::mkdir(folder.constData(), 0700) != 0 && errno == ENOENT) {
        QDir().mkpath(QFileInfo(m_folder).path());
        ::mkdir(folder.constData(), 0700);
    }
    const QByteArray path = QFile::encodeName(lockPath());
    const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return false;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return false;
    }
    const QByteArray processId = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(descriptor, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(descriptor, processId.constData(),
                                                          static_cast<size_t>(processId.size()), 0);
    }
    m_descriptor = descriptor;
    return true;
}

void InstanceLock::release()
{
    if (m_descriptor < 0)
        return;
    ::close(m_descriptor); // closing the only descriptor drops the lock
    m_descriptor = -1;
}

std::optional<RunningCopy> InstanceLock::holder() const
{
    if (isHeld())
        return std::nullopt;
    const QByteArray path = QFile::encodeName(lockPath());
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<RunningCopy> copy;
    // A shared probe fails only while a copy holds the lock exclusively.
    if (::flock(descriptor, LOCK_SH | LOCK_NB) == 0)
        ::flock(descriptor, LOCK_UN);
    else if (errno == EWOULDBLOCK)
        copy = RunningCopy{readProcessId(descriptor)};
    ::close(descriptor);
    return copy;
}

QList<RunningCopy> otherRunningCopies(const InstanceLock &lock)
{
    QList<RunningCopy> copies;
    if (const auto copy = lock.holder())
        copies.append(*copy);
    return copies;
}

QList<RunningCopy> otherRunningCopies()
{
    return otherRunningCopies(InstanceLock::process());
}

} // namespace sayloom
