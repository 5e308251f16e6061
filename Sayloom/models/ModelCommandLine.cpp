#include "ModelCommandLine.h"

#include "entry/CommandChain.h"
#include "entry/CommandLineOutput.h"
#include "entry/CommandRunStyles.h"

#include "models/ModelCommands.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

// The settings, the prefetch state and the diarizer line as they stand now; every line goes to
// standard output as it is printed.
ModelCommands::Context commandContext()
{
    ensureCommandLineApplication();
    ModelCommands::Context context;
    context.print = [](const QString &line) { writeStandardOutput(line + u'\n'); };
    return context;
}

QCoro::Task<> runFetch(QStringList arguments, std::shared_ptr<int> status)
{
    const ModelCommands::Context context = commandContext();
    const ModelCommands::Result result = co_await ModelCommands::fetchModel(arguments, context);
    *status = result.exitCode;
}

int fetchModel(const ProgramArguments &arguments)
{
    auto status = std::make_shared<int>(1);
    const QStringList list = arguments.list();
    runMainThreadTask([list, status]() -> QCoro::Task<> { return runFetch(list, status); });
    return *status;
}

} // namespace

void addModelCommands(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 14},
               .names = {u"--model-status"_s},
               .synopsis = u"--model-status"_s,
               .summary = u"состояние моделей распознавания и диаризации"_s,
               .matches = Command::whenPresent(u"--model-status"_s),
               .run = [](const ProgramArguments &) { return ModelCommands::modelStatus(commandContext()).exitCode; }});
    chain.add({.position = {CommandStage::Chain, 15},
               .names = {u"--fetch-model"_s},
               .synopsis = u"--fetch-model [--source=auto|mirror|hf] [--to <папка>]"_s,
               .summary = u"скачать выбранную модель распознавания"_s,
               .matches = Command::whenPresent(u"--fetch-model"_s),
               .run = [](const ProgramArguments &arguments) { return fetchModel(arguments); }});
    chain.add({.position = {CommandStage::Chain, 16},
               .names = {u"--install-model"_s},
               .synopsis = u"--install-model <архив.zip> [--to <папка>]"_s,
               .summary = u"установить модель распознавания из архива"_s,
               .matches = Command::whenValues(u"--install-model"_s, 1),
               .run = [](const ProgramArguments &arguments) {
                   return ModelCommands::installModel(arguments.list(), commandContext()).exitCode;
               }});
    chain.add({.position = {CommandStage::Chain, 17},
               .names = {u"--delete-model"_s},
               .synopsis = u"--delete-model [--to <папка>]"_s,
               .summary = u"удалить выбранную модель распознавания"_s,
               .matches = Command::whenPresent(u"--delete-model"_s),
               .run = [](const ProgramArguments &arguments) {
                   return ModelCommands::deleteModel(arguments.list(), commandContext()).exitCode;
               }});
}

} // namespace sayloom
