#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

#include <sys/types.h>

namespace sayloom {

// One live process as the client identification sees it.
struct MCPProcessSnapshot {
    pid_t pid = 0;
    QString path;                            // the executable (empty for a placeholder)
    QStringList arguments;                   // the argument vector, argument 0 first
    std::optional<QString> workingDirectory;
    std::optional<QString> teamID;           // never set on Linux (no code signatures)
    std::optional<QString> signingID;
    std::optional<QString> bundleName;

    bool operator==(const MCPProcessSnapshot &) const = default;

    // Reads /proc/<pid>/{exe,cmdline,cwd}; none when the executable cannot be read.
    static std::optional<MCPProcessSnapshot> capture(pid_t pid);
    // Stands for a parent that is no client: the system's launch process, or nothing at all.
    static MCPProcessSnapshot placeholder(pid_t pid);
};

// One client program, known by its stable `key` (the unit the user allows or denies).
struct MCPClientIdentity {
    QString key;
    QString displayName;
    QString executablePath;
    std::optional<QString> script;
    bool interactiveInterpreter = false;
    std::optional<QString> teamID;
    QStringList wrappers;                    // the skipped wrappers, the one nearest the bridge first
    std::optional<QString> signingID;
    std::optional<QStringList> preloads;

    bool operator==(const MCPClientIdentity &) const = default;

    nlohmann::json toJSON() const;
    // None when a required member is missing or has the wrong type.
    static std::optional<MCPClientIdentity> fromJSON(const nlohmann::json &value);
};

// Names the client program from the chain of processes above the bridge, nearest first.
namespace MCPClientIdentification {

struct Unresolved {
    QString detail;
    bool operator==(const Unresolved &) const = default;
};
struct Orphaned {
    bool operator==(const Orphaned &) const = default;
};
using Refusal = std::variant<Unresolved, Orphaned>;
using Result = std::variant<MCPClientIdentity, Refusal>;

// "env", or a shell name followed by " -c"; none when the process is no wrapper.
std::optional<QString> wrapperLabel(const MCPProcessSnapshot &snapshot);
Result identify(const QList<MCPProcessSnapshot> &chain);
Result makeIdentity(const MCPProcessSnapshot &snapshot, const QStringList &wrappers);

std::optional<QString> interpreterKind(const MCPProcessSnapshot &snapshot);
// The path with the version pieces of package managers folded: Homebrew's "Cellar/<name>/<ver>"
// becomes "opt/<name>", a snap's "/snap/<name>/<revision>/" becomes "/snap/<name>/current/", and
// nvm's ".nvm/versions/node/<ver>" loses its version.
QString stablePath(const QString &path);
QString programName(const MCPProcessSnapshot &snapshot);
std::optional<QString> resolvePath(const QString &path, const std::optional<QString> &workingDirectory);

} // namespace MCPClientIdentification

} // namespace sayloom
