#pragma once

#include "llm/CommandLineTool.h"

#include <QString>
#include <QStringList>

namespace sayloom {

class CommandChain;
class ProgramArguments;

// "--llm-cli-test <kind> <tool> [words…] [--model <name>]" (row 23 of the chain): sends one user
// message through a command-line chat tool and prints its answer. Reads no settings and opens no
// store.
struct LanguageModelCLITest {
    CLISpec spec;     // the tool path made absolute; no extra arguments
    QString prompt;   // the words, or "Ответь одним словом: ok"

    // The command's reading of the process arguments; the caller checked that two values follow
    // the option.
    static LanguageModelCLITest fromArguments(const ProgramArguments &arguments);
};

void addLanguageModelCommands(CommandChain &chain);

} // namespace sayloom
