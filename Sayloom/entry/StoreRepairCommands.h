#pragma once

namespace sayloom {

class CommandChain;
class PersistenceController;

// The archive's maintenance commands that mend people and participants: rows 25
// "--repair-participants", 26 "--repair-named-speakers" and 27 "--restore-person" of the chain.
// Each refuses while the application runs (unless "--force"), runs its repair on the shared store
// and prints the report on standard output. A repair whose save fails changes nothing and ends
// the command with its message on standard error and status 1.
void addStoreRepairCommands(CommandChain &chain);

// The store of a command-line run, opened on first use; a store that cannot be opened ends the
// command with its reason (status 1).
PersistenceController &commandStore();

} // namespace sayloom
