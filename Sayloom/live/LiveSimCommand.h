#pragma once

namespace sayloom {

class CommandChain;

// "--live-sim": replays recorded tracks through the live transcription chain and prints the lines
// the live transcript would have shown, then a summary (row 3 before the chain).
void addLiveSimCommand(CommandChain &chain);

} // namespace sayloom
