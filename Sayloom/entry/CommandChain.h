#pragma once

#include "ProgramArguments.h"

#include <QString>
#include <QStringList>

#include <compare>
#include <functional>
#include <optional>
#include <vector>

namespace sayloom {

// Where a command stands in the fixed order of tests that the entry walks over the arguments.
// The dispatchers that run before the chain come first (the MCP shim, the companion demo host,
// the live simulation, the signal diagnostics), then the rows of the chain, then the entry's own
// help and version, which only a run that nothing else claims reaches.
enum class CommandStage { BeforeChain, Chain, AfterChain };

struct CommandPosition {
    CommandStage stage = CommandStage::Chain;
    int row = 0; // the test's number inside its stage

    friend auto operator<=>(const CommandPosition &, const CommandPosition &) = default;
};

// One test of the chain and what runs when it claims the run.
struct Command {
    CommandPosition position;
    // The option or options that name the command, as the help lists them.
    QStringList names{};
    // The usage line and a one-line Russian description, for the help.
    QString synopsis{};
    QString summary{};
    // Whether this command claims the run. A command whose required values are missing does not.
    std::function<bool(const ProgramArguments &)> matches{};
    // Runs the command and answers the exit status of the process. It may throw `CommandExit`
    // for an early end with its status; any other exception prints its message on standard
    // error and ends the run with status 1.
    std::function<int(const ProgramArguments &)> run{};

    // The usual tests.
    static std::function<bool(const ProgramArguments &)> whenPresent(QString option);
    static std::function<bool(const ProgramArguments &)> whenAnyPresent(QStringList options);
    static std::function<bool(const ProgramArguments &)> whenValues(QString option, int count);
};

// The ordered chain of commands; the first command whose test matches runs, no later one is
// looked at. Commands may be added in any order: each goes to its own position.
class CommandChain {
public:
    // Throws std::logic_error when the position is already taken or the command is incomplete.
    void add(Command command);

    const std::vector<Command> &commands() const { return m_commands; }
    const Command *match(const ProgramArguments &arguments) const;
    // Runs the first matching command; none when no command claims the run.
    std::optional<int> run(const ProgramArguments &arguments) const;

private:
    std::vector<Command> m_commands;
};

// The program's whole chain, built once from `addProgramCommands`.
const CommandChain &programCommands();

// Adds every command of the program to `chain`: the one place where each area hands in its
// commands (see ProgramCommands.cpp).
void addProgramCommands(CommandChain &chain);

} // namespace sayloom
