#pragma once

#include "evaluation/EchoBenchRunner.h"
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
// The echo bench's options from the arguments, or the refusal text (with its line feed).
std::variant<EchoBenchRunner::Options, QString> echoBenchOptions(const ProgramArguments &arguments);
// "$XDG_CACHE_HOME/Sayloom/echo-bench".
QString defaultEchoBenchCache();

} // namespace EchoToolCommands

} // namespace sayloom
