#pragma once

#include "foundation/Date.h"
#include "mcp/MCPClientIdentity.h"
#include "mcp/MCPPeerVerdict.h"
#include "mcp/MCPServer.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <mutex>

namespace sayloom {

class SettingsStore;

// One stored decision about a client program.
struct MCPClientRecord {
    enum class Decision { allowed, denied };
    MCPClientIdentity identity;
    Decision decision = Decision::denied;
    Date decidedAt;
    std::optional<Date> lastConnectedAt;
    std::optional<QString> declaredName;

    bool operator==(const MCPClientRecord &) const = default;

    // Dates are seconds since 2001-01-01 00:00:00 UTC.
    nlohmann::json toJSON() const;
    static std::optional<MCPClientRecord> fromJSON(const nlohmann::json &value);
};

// The user's decisions per client program, kept under "sayloom.mcpServer.clients", and the queue
// of programs still waiting for an answer. Every operation may be called from any thread.
// `clientsDidChange` is emitted on the registry's thread (the main thread) after each change.
class MCPClientRegistry : public QObject {
    Q_OBJECT

public:
    struct Access {
        enum class Kind { pending, denied, allowed };
        Kind kind = Kind::pending;
        std::optional<MCPClientIdentity> identity; // for pending and denied
        bool operator==(const Access &) const = default;
    };

    explicit MCPClientRegistry(SettingsStore &defaults, QObject *parent = nullptr);
    static MCPClientRegistry &shared();

    // The answer for a connecting client; an undecided one joins the queue. Refreshes the record's
    // last connection at most once a minute.
    Access access(const MCPClientIdentity &identity, Date now);
    // The same answer without touching the record (the wait for the user polls it).
    Access currentAccess(const MCPClientIdentity &identity);
    bool isUndecided(const QString &key) const;
    void noteDeclaredName(const QString &name, const QString &key);
    std::optional<QString> declaredName(const QString &key) const;
    void decide(const MCPClientIdentity &identity, bool allowed, Date date);
    void forget(const QString &key);
    void clearPending();

    QList<MCPClientRecord> records() const;
    QList<MCPClientIdentity> pendingQueue() const;

    // The admission answer for one "tools/call": none lets it run. A peer that is not the bridge
    // is refused whatever the settings say; approval off only skips the question per program.
    static std::optional<MCPServer::Refusal> gate(const std::optional<MCPPeerVerdict> &verdict, bool approvalRequired,
                                                  const std::function<Access(const MCPClientIdentity &)> &waitForAccess);

Q_SIGNALS:
    void clientsDidChange();

private:
    void persist(qint64 generation, QList<MCPClientRecord> records);
    void postChange();

    SettingsStore &m_defaults;
    mutable std::mutex m_lock;
    qint64 m_generation = 0;
    QHash<QString, MCPClientRecord> m_records;
    QList<MCPClientIdentity> m_pendingQueue;
    QHash<QString, QString> m_declaredNames;
};

} // namespace sayloom
