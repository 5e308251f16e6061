#include "EchoToolCommands.h"

#include "CommandChain.h"
#include "CommandLineOutput.h"
#include "CommandRunStyles.h"
#include "ProgramArguments.h"

#include "evaluation/EchoScanRunner.h"
#include "settings/AppSettings.h"

#include <QStandardPaths>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace EchoToolCommands {

std::variant<FarEchoScanRunner::Options, QString> farEchoScanOptions(const ProgramArguments &arguments)
{
    const std::optional<qsizetype> position = arguments.optionIndex(u"--far-echo-scan");
    if (!position || *position + 2 >= arguments.size())
        return u"Нужны экспорт (tools/far_echo_export) и путь выхода .jsonl.\n"_s;
    FarEchoScanRunner::Options options;
    options.exportFile = arguments.at(*position + 1);
    options.output = arguments.at(*position + 2);
    if (const std::optional<QString> limit = arguments.optionValue(u"--far-echo-limit")) {
        options.limit = ProgramArguments::integerValue(*limit);
        if (options.limit && *options.limit < 0)
            return u"--far-echo-limit: нужно число не меньше 0.\n"_s;
    }
    options.only = arguments.optionValue(u"--far-echo-only");
    if (const std::optional<QString> jobs = arguments.optionValue(u"--far-echo-jobs"))
        options.jobs = ProgramArguments::integerValue(*jobs).value_or(4);
    options.cache = arguments.optionValue(u"--far-echo-cache");
    options.selfEcho = arguments.contains(u"--far-echo-self");
    return options;
}

QString defaultEchoBenchCache()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Sayloom/echo-bench"_s;
}

namespace {

// The finite values of a decimal list, or the default when none remains.
QList<double> finiteList(const ProgramArguments &arguments, QStringView option, const QList<double> &fallback)
{
    QList<double> values = arguments.decimalList(option, fallback);
    values.removeIf([](double value) { return !std::isfinite(value); });
    return values.isEmpty() ? fallback : values;
}

} // namespace

std::variant<EchoBenchRunner::Options, QString> echoBenchOptions(const ProgramArguments &arguments)
{
    EchoBenchRunner::Options options;
    options.folders = arguments.positionalList(u"--echo-bench");
    if (options.folders.isEmpty())
        return u"Нужна хотя бы одна папка встречи (с mic.m4a и system.m4a).\n"_s;
    options.configs = EchoBenchRunner::scenarioGrid(finiteList(arguments, u"--echo-levels", {-6, -12, -20}),
                                                    finiteList(arguments, u"--echo-delays", {40}));
    if (const std::optional<QString> problem = EchoBenchRunner::gridProblem(options.configs))
        return *problem + u'\n';
    if (const std::optional<QString> value = arguments.optionValue(u"--echo-max-seconds")) {
        const std::optional<double> seconds = ProgramArguments::decimalValue(*value);
        if (seconds && std::isfinite(*seconds)) {
            // The limit in samples must be a whole number that fits.
            if (std::abs(*seconds * 16000.0) >= 9.2e18)
                return u"--echo-max-seconds: слишком большое значение.\n"_s;
            options.maxSeconds = *seconds;
        }
    }
    options.cache = arguments.optionValue(u"--echo-cache").value_or(defaultEchoBenchCache());
    options.params = EchoDedup::Params{};
    return options;
}

} // namespace EchoToolCommands

namespace {

QCoro::Task<> echoBench(EchoBenchRunner::Options options)
{
    try {
        co_await EchoBenchRunner::run(std::move(options), TranscriptionRouter::Configuration::fromAppSettings());
    } catch (const std::exception &) {
        writeStandardError(u"echo-bench: "_s + describeException(std::current_exception()) + u'\n');
        throw CommandExit{1};
    }
}

int runEchoBench(const ProgramArguments &arguments)
{
    std::variant<EchoBenchRunner::Options, QString> parsed = EchoToolCommands::echoBenchOptions(arguments);
    if (const QString *refusal = std::get_if<QString>(&parsed)) {
        writeStandardError(*refusal);
        return 2;
    }
    EchoBenchRunner::Options options = std::get<EchoBenchRunner::Options>(std::move(parsed));
    return runMainThreadTask([options] { return echoBench(options); });
}

int runEchoScan(const ProgramArguments &arguments)
{
    const std::optional<QString> exportFile = arguments.positionalValue(u"--echo-scan");
    if (!exportFile) {
        writeStandardError(u"Нужен путь к экспорту (tools/echo_scan_export).\n"_s);
        return 2;
    }
    try {
        EchoScanRunner::run(*exportFile, 30, arguments.optionValue(u"--explain"), 240.0, 0.2, -0.15);
    } catch (const std::exception &) {
        writeStandardError(u"echo-scan: "_s + describeException(std::current_exception()) + u'\n');
        return 1;
    }
    return 0;
}

QCoro::Task<> farEchoScan(FarEchoScanRunner::Options options, QString recordingsRoot)
{
    try {
        co_await FarEchoScanRunner::run(std::move(options), std::move(recordingsRoot));
    } catch (const std::exception &) {
        writeStandardError(u"far-echo-scan: "_s + describeException(std::current_exception()) + u'\n');
        throw CommandExit{1};
    }
}

int runFarEchoScan(const ProgramArguments &arguments)
{
    std::variant<FarEchoScanRunner::Options, QString> parsed = EchoToolCommands::farEchoScanOptions(arguments);
    if (const QString *refusal = std::get_if<QString>(&parsed)) {
        writeStandardError(*refusal);
        return 2;
    }
    FarEchoScanRunner::Options options = std::get<FarEchoScanRunner::Options>(std::move(parsed));
    const QString root = AppSettings::StorageLocation::current().recordingsRoot;
    return runMainThreadTask([options, root] { return farEchoScan(options, root); });
}

} // namespace

void addEchoToolCommands(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 5},
               .names = {u"--echo-bench"_s},
               .synopsis = u"--echo-bench <папка встречи>… [--echo-levels -6,-12,-20] [--echo-delays 40] "
                           u"[--echo-max-seconds 900] [--echo-cache <папка>]"_s,
               .summary = u"как эхо собеседников портит расшифровку «Я» и что снимает чистка"_s,
               .matches = Command::whenPresent(u"--echo-bench"_s),
               .run = runEchoBench});
    chain.add({.position = {CommandStage::Chain, 6},
               .names = {u"--echo-scan"_s},
               .synopsis = u"--echo-scan <экспорт.json> [--explain <id-префикс>]"_s,
               .summary = u"как часто «Я» повторяет слова собеседников и что снимает чистка эха"_s,
               .matches = Command::whenPresent(u"--echo-scan"_s),
               .run = runEchoScan});
    chain.add({.position = {CommandStage::Chain, 8},
               .names = {u"--far-echo-scan"_s},
               .synopsis = u"--far-echo-scan <экспорт.json> <выход.jsonl> [--far-echo-limit N] [--far-echo-only <id>] "
                           u"[--far-echo-jobs N] [--far-echo-cache <папка>] [--far-echo-self]"_s,
               .summary = u"найти голос владельца, вернувшийся в системной дорожке"_s,
               .matches = Command::whenPresent(u"--far-echo-scan"_s),
               .run = runFarEchoScan});
}

} // namespace sayloom
