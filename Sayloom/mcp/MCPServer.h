#pragma once

#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace sayloom {

// The JSON-RPC 2.0 side of the MCP server: one line from a client in, at most one reply line out.
// Four methods: "initialize", "ping", "tools/list" and "tools/call". Keeps no state between lines;
// the caller passes the tool list, the version, the admission gate and the tool runner for each
// line. Everything here runs on the caller's thread and blocks while the gate or a tool runs, so
// the elements of a batch are handled strictly one after another.
namespace MCPServer {

using Json = nlohmann::json;

// A refusal of the admission gate: the JSON-RPC error the client receives.
struct Refusal {
    int code = 0;
    QString message;
    bool operator==(const Refusal &) const = default;
};

struct LineContext {
    // The tool objects offered for this line (`name`, `description`, `inputSchema`, `annotations`).
    Json tools = Json::array();
    QString serverVersion = QStringLiteral("0");
    // Asked before a "tools/call" runs; none lets the call through. Absent: always through.
    std::function<std::optional<Refusal>()> gate;
    // Runs a tool by name with its arguments (a JSON object text) and answers the tool's JSON text.
    std::function<QString(const QString &name, const QString &arguments)> runTool;
};

inline constexpr const char *serverName = "sayloom";
inline constexpr const char *fallbackProtocolVersion = "2025-06-18";

const QSet<QString> &supportedProtocolVersions();

// The reply line (without its line feed) to one received line, or none.
std::optional<QString> replyToLine(const QString &line, const LineContext &context);
// The reply to one request object, or none for a notification.
std::optional<Json> replyToRequest(const Json &request, const LineContext &context);
// The reply to one "tools/call" that the gate let through.
Json callTool(const Json &id, const Json &request, const LineContext &context);

Json errorResponse(const Json &id, int code, const QString &message);
// The request's id: a number or a string; none for null, a Boolean, an array, an object or no id.
std::optional<Json> requestID(const Json &request);
// Every request of the line answered with one error; none when the line holds no request.
std::optional<QString> refuseLine(const QString &line, int code, const QString &message);
// The name (and version) that the client gives for itself in an "initialize" line.
std::optional<QString> declaredClientName(const QString &line);

QString instructions();
QString languageNote(const QString &language);

// A reply as one line: compact UTF-8 JSON, object members in ascending key order. A value that
// cannot be written gives the fixed -32603 reply.
QString serialise(const Json &reply);
// The same for any JSON value (keys sorted); none when it cannot be written.
std::optional<QString> compactText(const Json &value);
// Parses UTF-8 text as JSON (bare values allowed); none when it is not JSON.
std::optional<Json> parse(const QString &text);

} // namespace MCPServer

} // namespace sayloom
