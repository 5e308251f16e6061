#pragma once

namespace sayloom {

class CommandChain;
class ProgramArguments;

// "--name-cues-report [--verbose] [--force]" (row 1 of the chain): how good the names-from-
// conversation pass would have been, from its journal and what the voices are called today.
// Refused with status 1 while another copy runs with a store schema other than this build's.
int runNameCueReport(const ProgramArguments &arguments);

void addNameCueReportCommand(CommandChain &chain);

} // namespace sayloom
