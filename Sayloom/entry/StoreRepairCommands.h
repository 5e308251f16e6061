#pragma once

namespace sayloom {

class CommandChain;

// The archive's maintenance commands that mend people and participants: rows 25
// "--repair-participants", 26 "--repair-named-speakers" and 27 "--restore-person" of the chain.
// Each refuses while the application runs (unless "--force"), runs its repair on the shared store
// and prints the report on standard output. A repair whose save fails changes nothing and ends
// the command with its message on standard error and status 1.
void addStoreRepairCommands(CommandChain &chain);

} // namespace sayloom
