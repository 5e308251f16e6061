#pragma once

#include "evaluation/FarEchoScanRunner.h"

#include <QString>
#include <variant>

namespace sayloom {

class CommandChain;
class ProgramArguments;

// The echo analysis tools of the chain: row 5 "--echo-bench", row 6 "--echo-scan" and row 8
// "--far-echo-scan". None of them opens the store.
void addEchoToolCommands(CommandChain &chain);

namespace EchoToolCommands {

// The far-echo scan's options from the arguments, or the refusal text when a value is unusable.
std::variant<FarEchoScanRunner::Options, QString> farEchoScanOptions(const ProgramArguments &arguments);

} // namespace EchoToolCommands

} // namespace sayloom
