#pragma once

#include <QString>

namespace sayloom {

// "mcp.log": the MCP server's diagnostic log in the standard data folder (also when the archive
// was moved elsewhere). One line per event: the UTC time "yyyy-MM-dd HH:mm:ss +0000", a blank,
// the Russian message. Appended for ever, never rotated; owner-only (0600).
namespace MCPLog {

QString path();
QString line(const QString &message, double secondsSince1970);
// Appends one line; any thread; lines of several threads never interleave; a failure is silent.
void append(const QString &message);

} // namespace MCPLog

} // namespace sayloom
