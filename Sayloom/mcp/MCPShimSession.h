#pragma once

#include "localsocket/MCPBridge.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>
#include <time.h>

namespace sayloom {

// Classifies the lines the bridge relays, only as far as tracking requests in flight needs.
namespace MCPShimEnvelope {

struct Request {
    QString key;        // "s:" + a string id, "n:" + a number's text
    nlohmann::json id;  // the id as received
    bool operator==(const Request &) const = default;
};

QList<nlohmann::json> objects(const QString &line);
QList<Request> requests(const QString &line);
QStringList responseKeys(const QString &line);
// One error reply (-32000) for the id, sorted keys, no blanks, without its line feed.
QString errorReply(const nlohmann::json &id, const QString &message);
QString unavailableMessage(const MCPBridge::BridgeError &error);

} // namespace MCPShimEnvelope

// The executable file this process was started from, to notice an update replacing it.
struct ExecutableStamp {
    std::optional<QString> path;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};

    static ExecutableStamp of(const QString &path);
    // "$APPIMAGE" when set, else the real path of /proc/self/exe.
    static ExecutableStamp current();
    // A stamp without a path always matches; otherwise the file must be the very same one.
    bool matchesDisk() const;
};

// The bridge an MCP client starts as "sayloom --mcp-server": relays newline-delimited JSON-RPC
// between its standard input and output and the running application's socket "mcp.sock". It
// answers a request itself (-32000) only when the application cannot: the connection was lost,
// refused or cannot be made, or the application was updated. An idle connection is closed after
// two minutes and made again at the next request.
class MCPShimSession {
public:
    struct Options {
        int input = 0;
        int output = 1;
        // A new connection to the application's socket; throws `MCPBridge::BridgeError`.
        std::function<int()> connect;
        std::chrono::milliseconds idleTimeout{120000};
        std::chrono::milliseconds idleTick{15000};
        std::chrono::milliseconds drainWait{5000};
        std::function<bool()> canReconnect;
        std::function<void()> onEmptyRefusal;
    };

    static inline const QString refusalMarker = QStringLiteral("\"logger\":\"sayloom.refused\"");

    // The "--mcp-server" mode: connects, relays until done; the process's exit status (1 when
    // the first connection fails, with a note on standard error).
    static int launch();
    static QString notRunningText(const QString &socketPath, const MCPBridge::BridgeError &error);
    static const QString refusalNote;

    explicit MCPShimSession(Options options);
    ~MCPShimSession();

    // Relays from the first connection on until the session must end.
    void run(int firstDescriptor);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace sayloom
