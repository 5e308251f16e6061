#pragma once

#include "mcp/MCPPeerVerdict.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace sayloom {

class MCPClientRegistry;

// The running application's end of the MCP bridge: listens on "mcp.sock" in the runtime folder,
// takes up to 64 connections from bridge programs, judges the peer of each, and serves its lines
// through the JSON-RPC server with the admission gate in front of every tool call.
//
// One listener thread accepts; each connection has a thread of its own with blocking reads, so
// one connection answers its lines one at a time and in order while connections run side by
// side. The public calls may come from any thread; the signals are emitted on the thread of this
// object (the main thread).
class MCPBridgeListener : public QObject {
    Q_OBJECT

public:
    struct Status {
        enum class Kind { listening, ownedByAnotherCopy, failed, stopped };
        Kind kind = Kind::stopped;
        QString payload; // the socket path, or the failure's message

        static Status listening(QString path) { return {Kind::listening, std::move(path)}; }
        static Status ownedByAnotherCopy(QString path) { return {Kind::ownedByAnotherCopy, std::move(path)}; }
        static Status failed(QString message) { return {Kind::failed, std::move(message)}; }
        // The line the settings pane shows.
        QString text() const;
        bool operator==(const Status &) const = default;
    };

    // What serves the lines: the current tool list and the tool runner. Both are called on the
    // connections' threads; `runTool` blocks until the tool has answered.
    struct Backend {
        std::function<nlohmann::json()> toolList;
        std::function<QString(const QString &name, const QString &arguments)> runTool;
    };

    struct Options {
        QString socketFolder;     // holds "mcp.sock" and "mcp.lock"
        QString bridgeExecutable; // the program a genuine bridge runs
        MCPClientRegistry *registry = nullptr; // none: the shared registry
        std::chrono::milliseconds admissionBudget{50000};
        std::chrono::milliseconds admissionPoll{250};
        // The pause after an accept that failed for want of descriptors or memory.
        std::chrono::milliseconds acceptPause{1000};
    };

    static constexpr int maxConnections = 64;
    static constexpr int backlog = 64;
    // The notification a connection gets when every place is taken, written before it is closed.
    static const QByteArray refusalLine;

    explicit MCPBridgeListener(Options options, QObject *parent = nullptr);
    ~MCPBridgeListener() override;

    // The application's listener: the runtime folder, this program as the bridge.
    static MCPBridgeListener &shared();

    // Opens the socket unless it is open (then only the backend and the version are replaced).
    // Returns when the status is known.
    void start(std::shared_ptr<const Backend> backend, const QString &serverVersion);
    // Removes the socket, shuts every connection down, forgets the backend: `stopped`.
    void stop();

    Status status() const;
    int connectionCount() const;
    QSet<QString> connectedKeys() const;
    QString socketPath() const;
    QString lockPath() const;

    // One line of "mcp.log".
    static void log(const QString &message);
    // The log line of a verdict (the registry is asked only when approval is required).
    static QString verdictLine(const MCPPeerVerdict &verdict, const QString &decision);

Q_SIGNALS:
    void statusDidChange(const sayloom::MCPBridgeListener::Status &status);
    void connectionCountDidChange(int count);

public:
    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace sayloom
