#include "mcp/MCPService.h"

#include "appstate/AppState.h"
#include "entry/CommandChain.h"
#include "entry/ProgramInfo.h"
#include "mcp/MCPBridgeListener.h"
#include "mcp/MCPClientPromptPanelController.h"
#include "mcp/MCPClientRegistry.h"
#include "mcp/MCPShimSession.h"
#include "mcp/MCPToolExecutor.h"
#include "settings/AppSettings.h"
#include "shell/ShellSlots.h"
#include "storage/PersistenceController.h"

#include <QPointer>

#include <memory>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

std::unique_ptr<MCPToolExecutor> &theExecutor()
{
    static std::unique_ptr<MCPToolExecutor> executor;
    return executor;
}

std::unique_ptr<MCPClientPromptPanelController> &thePrompt()
{
    static std::unique_ptr<MCPClientPromptPanelController> prompt;
    return prompt;
}

} // namespace

namespace MCPService {

void installInApplication(AppState &state)
{
    QPointer<AppState> guard(&state);
    theExecutor() = std::make_unique<MCPToolExecutor>(PersistenceController::shared().sharedContainer(), [guard] {
        return guard ? guard->pipelineStatusSnapshot() : ArchivePipelineStatus::Pipeline{};
    });
    thePrompt() = std::make_unique<MCPClientPromptPanelController>(MCPClientRegistry::shared());
    ShellSlots::shared().applyMCPServerSetting = [] { applySetting(); };
    ShellSlots::shared().retryMCPListener = [] {
        MCPBridgeListener &listener = MCPBridgeListener::shared();
        if (AppSettings::mcpServerEnabled() && listener.status().kind != MCPBridgeListener::Status::Kind::listening
            && executor())
            listener.start(executor()->backend(), ProgramInfo::version());
    };
}

MCPToolExecutor *executor()
{
    return theExecutor().get();
}

void applySetting()
{
    const bool enabled = AppSettings::mcpServerEnabled();
    MCPBridgeListener::log(u"applyMCPServerSetting: тумблер = "_s + (enabled ? u"true"_s : u"false"_s));
    if (enabled && executor()) {
        MCPBridgeListener::shared().start(executor()->backend(), ProgramInfo::version());
    } else {
        MCPBridgeListener::shared().stop();
        MCPClientRegistry::shared().clearPending();
    }
    refreshPrompt();
}

void refreshPrompt()
{
    if (thePrompt())
        thePrompt()->refresh();
}

} // namespace MCPService

void addMCPServerCommand(CommandChain &chain)
{
    chain.add({.position = {CommandStage::BeforeChain, 1},
               .names = {u"--mcp-server"_s},
               .synopsis = u"--mcp-server"_s,
               .summary = u"мост для MCP-клиентов: JSON-RPC через стандартный ввод и вывод к запущенному Sayloom"_s,
               .matches = Command::whenPresent(u"--mcp-server"_s),
               .run = [](const ProgramArguments &) { return MCPShimSession::launch(); }});
}

} // namespace sayloom
