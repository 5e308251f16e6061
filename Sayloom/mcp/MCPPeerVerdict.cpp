#include "mcp/MCPPeerVerdict.h"

#include "foundation/ProcessStat.h"

#include <QFile>
#include <QFileInfo>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

constexpr int wrapperBudget = 3;

std::optional<pid_t> parentOf(pid_t pid)
{
    const std::optional<QList<QByteArray>> fields = processStatFields(pid);
    if (!fields || fields->size() < 2)
        return std::nullopt;
    bool ok = false;
    const qlonglong parent = fields->at(1).toLongLong(&ok);
    if (!ok || parent < 0)
        return std::nullopt;
    return pid_t(parent);
}

// Field 22 of /proc/<pid>/stat: the start time, which tells a reused pid from the original.
std::optional<QByteArray> startTime(pid_t pid)
{
    const std::optional<QList<QByteArray>> fields = processStatFields(pid);
    if (!fields || fields->size() <= 22 - 3)
        return std::nullopt;
    return fields->at(22 - 3);
}

QString realPath(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

std::optional<QString> executableOf(pid_t pid)
{
    QString target = QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(pid));
    if (target.isEmpty())
        return std::nullopt;
    if (target.endsWith(u" (deleted)"_s))
        target.chop(10);
    return target;
}

bool hasBridgeArgument(pid_t pid)
{
    QFile commandLine(u"/proc/%1/cmdline"_s.arg(pid));
    if (!commandLine.open(QIODevice::ReadOnly))
        return false;
    return commandLine.readAll().split('\0').contains(QByteArrayLiteral("--mcp-server"));
}

// The system's launch process, or the user's own service manager ("systemd --user"): a bridge
// or wrapper whose parent is one of them was left behind by the program that started it.
bool isLaunchProcess(pid_t pid)
{
    if (pid < 2)
        return true;
    const std::optional<QString> path = executableOf(pid);
    return path && QFileInfo(*path).fileName() == u"systemd"_s;
}

} // namespace

QString MCPPeerVerdict::ownExecutable()
{
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty())
        return realPath(appImage);
    return realPath(u"/proc/self/exe"_s);
}

std::variant<QList<MCPProcessSnapshot>, pid_t> MCPPeerVerdict::chainAbove(pid_t bridgeProcess)
{
    QList<MCPProcessSnapshot> chain;
    const std::optional<pid_t> parent = parentOf(bridgeProcess);
    if (!parent) {
        chain.append(MCPProcessSnapshot::placeholder(0));
        return chain;
    }
    pid_t candidate = *parent;
    for (int budget = wrapperBudget;;) {
        if (isLaunchProcess(candidate)) {
            chain.append(MCPProcessSnapshot::placeholder(candidate < 2 ? candidate : 1));
            return chain;
        }
        const std::optional<MCPProcessSnapshot> snapshot = MCPProcessSnapshot::capture(candidate);
        if (!snapshot)
            return candidate;
        chain.append(*snapshot);
        if (!MCPClientIdentification::wrapperLabel(*snapshot))
            return chain;
        const std::optional<pid_t> next = parentOf(candidate);
        if (!next) {
            if (budget > 0)
                chain.append(MCPProcessSnapshot::placeholder(0));
            return chain;
        }
        if (budget == 0)
            return chain;
        --budget;
        candidate = *next;
    }
}

MCPPeerVerdict MCPPeerVerdict::fromIdentification(const MCPClientIdentification::Result &result)
{
    if (const auto *identity = std::get_if<MCPClientIdentity>(&result))
        return {Client{*identity}};
    const auto &refusal = std::get<MCPClientIdentification::Refusal>(result);
    if (const auto *unresolved = std::get_if<MCPClientIdentification::Unresolved>(&refusal))
        return {Unidentified{u"не удалось определить, какая программа подключается ("_s + unresolved->detail + u')'}};
    return {Unidentified{orphanedText}};
}

MCPPeerVerdict MCPPeerVerdict::evaluate(int descriptor, const QString &bridgeExecutable)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
        return {NotBridge{unreadablePeerText}};
    if (credentials.uid != ::geteuid())
        return {NotBridge{notBridgeText}};
    const int pidfd = peerProcessDescriptor(descriptor, credentials.pid);
    if (pidfd < 0)
        return {NotBridge{unreadablePeerText}};
    const std::optional<QByteArray> started = startTime(credentials.pid);
    const std::optional<QString> path = executableOf(credentials.pid);
    const bool bridgeArgument = hasBridgeArgument(credentials.pid);
    std::variant<QList<MCPProcessSnapshot>, pid_t> chain = chainAbove(credentials.pid);
    // Everything above was read from the pid; it counts only if that pid still names the peer.
    const bool pinned = processStillRunning(pidfd) && started && startTime(credentials.pid) == started;
    ::close(pidfd);
    if (!pinned)
        return {NotBridge{unreadablePeerText}};
    if (!path || realPath(*path) != realPath(bridgeExecutable) || !bridgeArgument)
        return {NotBridge{notBridgeText}};
    if (const pid_t *unreadable = std::get_if<pid_t>(&chain))
        return {Unidentified{u"не удалось прочитать данные программы, запустившей мост (pid %1)"_s.arg(*unreadable)}};
    return fromIdentification(MCPClientIdentification::identify(std::get<QList<MCPProcessSnapshot>>(chain)));
}

} // namespace sayloom
