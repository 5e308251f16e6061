#include "CommandChain.h"

#include "CommandLineOutput.h"

#include "foundation/Error.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace sayloom {

std::function<bool(const ProgramArguments &)> Command::whenPresent(QString option)
{
    return [option = std::move(option)](const ProgramArguments &arguments) {
        return arguments.contains(option);
    };
}

std::function<bool(const ProgramArguments &)> Command::whenAnyPresent(QStringList options)
{
    return [options = std::move(options)](const ProgramArguments &arguments) {
        return std::any_of(options.begin(), options.end(),
                           [&arguments](const QString &option) { return arguments.contains(option); });
    };
}

std::function<bool(const ProgramArguments &)> Command::whenValues(QString option, int count)
{
    return [option = std::move(option), count](const ProgramArguments &arguments) {
        return arguments.hasValues(option, count);
    };
}

void CommandChain::add(Command command)
{
    if (!command.matches || !command.run)
        throw std::logic_error("a command needs a test and a body");
    const auto place = std::lower_bound(
        m_commands.begin(), m_commands.end(), command.position,
        [](const Command &existing, const CommandPosition &position) { return existing.position < position; });
    if (place != m_commands.end() && place->position == command.position)
        throw std::logic_error("two commands at the same position of the chain");
    m_commands.insert(place, std::move(command));
}

const Command *CommandChain::match(const ProgramArguments &arguments) const
{
    for (const Command &command : m_commands) {
        if (command.matches(arguments))
            return &command;
    }
    return nullptr;
}

std::optional<int> CommandChain::run(const ProgramArguments &arguments) const
{
    const Command *command = match(arguments);
    if (!command)
        return std::nullopt;
    try {
        return command->run(arguments);
    } catch (const CommandExit &exit) {
        return exit.status;
    } catch (...) {
        writeStandardError(describeException(std::current_exception()) + u'\n');
        return 1;
    }
}

const CommandChain &programCommands()
{
    static const CommandChain chain = [] {
        CommandChain built;
        addProgramCommands(built);
        return built;
    }();
    return chain;
}

} // namespace sayloom
