#pragma once

namespace sayloom {

class CommandChain;

// The speech-model commands of the chain: "--model-status", "--fetch-model", "--install-model",
// "--delete-model" (rows 14 to 17).
void addModelCommands(CommandChain &chain);

} // namespace sayloom
