#include "foundation/ProcessStat.h"

#include <QFile>
#include <QString>

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace sayloom {

std::optional<QList<QByteArray>> processStatFields(qint64 processId)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    return text.mid(nameEnd + 1).simplified().split(' ');
}

int peerProcessDescriptor(int socketDescriptor, qint64 processId)
{
    int pidfd = -1;
    socklen_t length = sizeof pidfd;
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0 && pidfd >= 0)
        return pidfd;
    return int(::syscall(SYS_pidfd_open, pid_t(processId), 0));
}

bool processStillRunning(int pidfd)
{
    pollfd exited{pidfd, POLLIN, 0};
    return ::poll(&exited, 1, 0) == 0;
}

} // namespace sayloom
