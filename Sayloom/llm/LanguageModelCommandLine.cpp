#include "LanguageModelCommandLine.h"
#include "NameCueReportCommand.h"

#include "entry/CommandChain.h"
#include "entry/CommandLineOutput.h"
#include "entry/CommandRunStyles.h"

#include "foundation/Error.h"
#include "llm/CLIChatRunner.h"

#include <QFileInfo>

#include <memory>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

const QString optionName = u"--llm-cli-test"_s;
constexpr double timeLimitSeconds = 180;

QCoro::Task<> askTool(LanguageModelCLITest test, std::shared_ptr<int> status)
{
    LLMCorrectionService::Messages messages{{{u"role"_s, u"user"_s}, {u"content"_s, test.prompt}}};
    try {
        const QString answer = co_await CLIChatRunner::chat(std::move(messages), test.spec, timeLimitSeconds);
        writeStandardOutput(u"→ ответ CLI:\n"_s + answer + u'\n');
        *status = 0;
    } catch (...) {
        writeStandardError(describeException(std::current_exception()) + u'\n');
        *status = 1;
    }
}

int runCLITest(const ProgramArguments &arguments)
{
    const LanguageModelCLITest test = LanguageModelCLITest::fromArguments(arguments);
    auto status = std::make_shared<int>(1);
    runMainThreadTask([test, status]() -> QCoro::Task<> { return askTool(test, status); });
    return *status;
}

} // namespace

LanguageModelCLITest LanguageModelCLITest::fromArguments(const ProgramArguments &arguments)
{
    const QStringList &list = arguments.list();
    const qsizetype option = arguments.optionIndex(optionName).value_or(0);
    LanguageModelCLITest test;
    test.spec.kind = list.value(option + 1).toLower() == u"codex"_s ? CLIKind::codex : CLIKind::claudeCode;
    // The run works in a folder of its own: a relative path counts from where the command started.
    test.spec.executableURL = QFileInfo(list.value(option + 2)).absoluteFilePath();
    const std::optional<qsizetype> modelOption = arguments.optionIndex(u"--model"_s);
    if (const auto model = arguments.optionValue(u"--model"_s))
        test.spec.model = *model;
    QStringList words;
    for (qsizetype i = option + 3; i < list.size(); ++i) {
        if (modelOption && (i == *modelOption || i == *modelOption + 1))
            continue;
        if (ProgramArguments::isOption(list[i]))
            continue;
        words.append(list[i]);
    }
    test.prompt = words.isEmpty() ? u"Ответь одним словом: ok"_s : words.join(u' ');
    return test;
}

void addLanguageModelCommands(CommandChain &chain)
{
    addNameCueReportCommand(chain);
    chain.add({.position = {CommandStage::Chain, 23},
               .names = {optionName},
               .synopsis = u"--llm-cli-test <claude|codex> <программа> [слова…] [--model <модель>]"_s,
               .summary = u"проверить командную программу языковой модели одним запросом"_s,
               .matches = Command::whenValues(optionName, 2),
               .run = [](const ProgramArguments &arguments) { return runCLITest(arguments); }});
}

} // namespace sayloom
