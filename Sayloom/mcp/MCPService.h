#pragma once

namespace sayloom {

class AppState;
class CommandChain;
class MCPToolExecutor;

// The MCP server's place in the application: the one tool executor, the listener brought in
// line with "sayloom.mcpServer", and the "--mcp-server" bridge mode of the command line.
namespace MCPService {

// Creates the executor over the shared store and the state's pipeline snapshot, and fills the
// shell's slots that start, stop and retry the listener. Main thread, once.
void installInApplication(AppState &state);
// The executor made by `installInApplication` (none before).
MCPToolExecutor *executor();
// Starts or stops the listener by the switch; logs the switch's value.
void applySetting();
// The admission question shown or hidden after the approval switch changed.
void refreshPrompt();

} // namespace MCPService

// The bridge mode: first in the order of tests, before every other command.
void addMCPServerCommand(CommandChain &chain);

} // namespace sayloom
