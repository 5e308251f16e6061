#include "callsignals/BrowserPeerCheck.h"

#include "callsignals/NativeHostInstaller.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/ProcessStat.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace sayloom::BrowserPeerCheck {
namespace {

constexpr int maxAncestors = 6;

QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

QString programName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The name of process 1 (systemd, init, a container's first program): its executable's name, or
// the name the kernel keeps for it when the executable cannot be read.
QString initName()
{
    if (const std::optional<QString> path = processPath(1))
        return programName(*path);
    QFile comm(QStringLiteral("/proc/1/comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromUtf8(comm.readAll().trimmed());
    return QStringLiteral("init");
}

} // namespace

std::optional<QString> processPath(pid_t processId)
{
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(processId));
    if (target.isEmpty())
        return std::nullopt;
    return target;
}

std::optional<pid_t> parentProcess(pid_t processId)
{
    const std::optional<QList<QByteArray>> fields = processStatFields(processId);
    if (!fields || fields->size() < 2)
        return std::nullopt;
    bool ok = false;
    const qlonglong parent = fields->at(1).toLongLong(&ok);
    if (!ok || parent < 0)
        return std::nullopt;
    return pid_t(parent);
}

BrowserSearch findBrowser(pid_t hostProcessId)
{
    BrowserSearch search;
    const std::optional<QString> ownPath = processPath(::getpid());
    std::optional<pid_t> parent = parentProcess(hostProcessId);
    for (int stepsLeft = maxAncestors;;) {
        if (!parent) {
            search.ancestors.append(QStringLiteral("родитель не прочитан"));
            return search;
        }
        if (*parent < 2) {
            if (*parent == 1) {
                search.ancestors.append(QStringLiteral("1 ") + initName());
            } else {
                search.ancestors.append(QStringLiteral("0"));
            }
            return search;
        }
        const std::optional<QString> path = processPath(*parent);
        if (!path) {
            search.ancestors.append(QString::number(*parent) + QStringLiteral(" путь не прочитан"));
            return search;
        }
        search.ancestors.append(QString::number(*parent) + u' ' + programName(*path));
        // This application itself is never the browser: the walk goes on above it.
        if (path != ownPath) {
            if (const auto browser = NativeHostInstaller::browser(programName(*path))) {
                search.browser = browser->id;
                return search;
            }
        }
        parent = parentProcess(*parent);
        if (--stepsLeft == 0) {
            search.ancestors.append(QStringLiteral("глубже 6 не ищем"));
            return search;
        }
    }
}

Verdict verdict(int descriptor, const QString &hostProgramPath)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
        return {Verdict::Refused{unreadablePeerText}};
    if (credentials.uid != ::geteuid())
        return {Verdict::Refused{notTheHostText}};

    const int pidfd = peerProcessDescriptor(descriptor, credentials.pid);
    if (pidfd < 0)
        return {Verdict::Refused{unreadablePeerText}};
    const std::optional<QString> path = processPath(credentials.pid);
    const bool pinned = processStillRunning(pidfd);
    ::close(pidfd);
    if (!pinned)
        return {Verdict::Refused{unreadablePeerText}};
    // A replaced or removed program reads as "<path> (deleted)" and never matches.
    if (!path || *path != canonical(hostProgramPath))
        return {Verdict::Refused{notTheHostText}};

    BrowserSearch search = findBrowser(credentials.pid);
    if (!search.browser)
        RecordingLifecycleLog::log(QStringLiteral("КТО ГОВОРИТ: браузер моста не определён, предки: ")
                                   + search.ancestors.join(QStringLiteral(" → ")));
    return {Verdict::Host{search.browser}};
}

} // namespace sayloom::BrowserPeerCheck
