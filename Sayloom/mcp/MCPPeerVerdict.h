#pragma once

#include "mcp/MCPClientIdentity.h"

#include <QString>

#include <variant>

namespace sayloom {

// The judgement on the process at the other end of one accepted connection to "mcp.sock": is it
// this build's bridge (the executable started with "--mcp-server"), and which client program
// started it. The peer is pinned with a pidfd while /proc is read, so a pid that was reused in
// between never passes.
struct MCPPeerVerdict {
    struct Client {
        MCPClientIdentity identity;
        bool operator==(const Client &) const = default;
    };
    struct NotBridge {
        QString reason;
        bool operator==(const NotBridge &) const = default;
    };
    struct Unidentified {
        QString reason;
        bool operator==(const Unidentified &) const = default;
    };
    std::variant<Client, NotBridge, Unidentified> value;

    bool operator==(const MCPPeerVerdict &) const = default;
    const MCPClientIdentity *client() const
    {
        const Client *found = std::get_if<Client>(&value);
        return found ? &found->identity : nullptr;
    }

    static inline const QString unreadablePeerText = QStringLiteral("система не отдала данные процесса на том конце сокета");
    static inline const QString notBridgeText =
        QStringLiteral("к сокету подключилась не программа-мост Sayloom (--mcp-server) этой сборки");
    static inline const QString orphanedText =
        QStringLiteral("программа, запустившая мост, уже завершилась — определить клиента нельзя");

    // The verdict on an accepted connection. `bridgeExecutable` is the program the bridge must
    // run (the application's own executable, see `ownExecutable`). Never fails; may block briefly
    // while /proc is read.
    static MCPPeerVerdict evaluate(int descriptor, const QString &bridgeExecutable);
    // The chain of processes above the bridge, nearest first, for the identification: the
    // parent, and further ancestors while the one below is a wrapper (at most four). A parent
    // that is the system's launch process (pid 1) or the user's service manager stands as a
    // placeholder. None with the pid of an ancestor whose snapshot could not be taken.
    static std::variant<QList<MCPProcessSnapshot>, pid_t> chainAbove(pid_t bridgeProcess);
    // The verdict of an identification result.
    static MCPPeerVerdict fromIdentification(const MCPClientIdentification::Result &result);
    // The executable a genuine bridge runs: "$APPIMAGE" when set, else the real path of this
    // process's own executable.
    static QString ownExecutable();
};

} // namespace sayloom
