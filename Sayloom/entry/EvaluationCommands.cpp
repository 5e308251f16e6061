#include "EvaluationCommands.h"

#include "CommandChain.h"
#include "CommandLineOutput.h"
#include "CommandRunStyles.h"
#include "DiarizationCommands.h"
#include "ProgramArguments.h"

#include "evaluation/ChangePointScan.h"
#include "evaluation/CorpusExport.h"
#include "evaluation/MeetingExports.h"
#include "evaluation/WindowGallery.h"

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

int runChangePoint(const ProgramArguments &arguments)
{
    ensureCommandLineApplication();
    EvalHarness::runChangePointScan(*arguments.optionValue(u"--changepoint"));
    return 0;
}

int runWindowGallery(const ProgramArguments &arguments)
{
    ensureCommandLineApplication();
    EvalHarness::windowGallery(*arguments.optionValue(u"--window-gallery"));
    return 0;
}

int runExportGallery(const ProgramArguments &arguments)
{
    ensureCommandLineApplication();
    EvalHarness::exportGallery(arguments.optionalValue(u"--export-gallery"));
    return 0;
}

int runExportCorpus(const ProgramArguments &arguments)
{
    const QString folder = arguments.optionalValue(u"--export-corpus").value_or(u"corpus"_s);
    const bool force = arguments.contains(u"--force");
    const bool fresh = arguments.contains(u"--fresh-diarizer") || qEnvironmentVariable("SAYLOOM_DIARIZER_RESET") == u"1"_s;
    const DiarizerChoice diarizer = diarizerChoice(arguments);
    ensureCommandLineApplication();
    EvalHarness::exportCorpus(folder, force, fresh, diarizer);
    return 0;
}

int runExportMeeting(const ProgramArguments &arguments)
{
    ensureCommandLineApplication();
    EvalHarness::exportGoldMeeting(*arguments.optionValue(u"--export-meeting"),
                                   arguments.optionalValue(u"--export-meeting", 2));
    return 0;
}

int runExportSpans(const ProgramArguments &arguments)
{
    const DiarizerChoice diarizer = diarizerChoice(arguments);
    ensureCommandLineApplication();
    EvalHarness::exportSpans(*arguments.optionValue(u"--export-spans"), arguments.optionalValue(u"--export-spans", 2),
                             diarizer);
    return 0;
}

int runEmbedRanges(const ProgramArguments &arguments)
{
    const std::optional<QString> audio = arguments.positionalValue(u"--embed-ranges", 1);
    const std::optional<QString> ranges = arguments.positionalValue(u"--embed-ranges", 2);
    const std::optional<QString> output = arguments.positionalValue(u"--embed-ranges", 3);
    if (!audio || !ranges || !output) {
        writeStandardError(u"usage: --embed-ranges <audio> <ranges.json> <out.json>\n"_s);
        return 2;
    }
    ensureCommandLineApplication();
    EvalHarness::embedRanges(*audio, *ranges, *output);
    return 0;
}

} // namespace

void addEvaluationCommands(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 49},
               .names = {u"--changepoint"_s},
               .synopsis = u"--changepoint <начало id встречи>"_s,
               .summary = u"найти реплики собеседников, внутри которых меняется голос (переменные SL_CP_…)"_s,
               .matches = Command::whenValues(u"--changepoint"_s, 1),
               .run = runChangePoint});
    chain.add({.position = {CommandStage::Chain, 50},
               .names = {u"--window-gallery"_s},
               .synopsis = u"--window-gallery <начало id встречи>"_s,
               .summary = u"найти в длинных репликах окна, которые галерея узнаёт как другого человека"_s,
               .matches = Command::whenValues(u"--window-gallery"_s, 1),
               .run = runWindowGallery});
    chain.add({.position = {CommandStage::Chain, 51},
               .names = {u"--export-gallery"_s},
               .synopsis = u"--export-gallery [файл.json]"_s,
               .summary = u"выгрузить галерею голосовых отпечатков названных людей (по умолчанию eval/gallery.json)"_s,
               .matches = Command::whenPresent(u"--export-gallery"_s),
               .run = runExportGallery});
    chain.add({.position = {CommandStage::Chain, 52},
               .names = {u"--export-corpus"_s},
               .synopsis = u"--export-corpus [папка] [--diarizer pyannote|nemotron|offline] [--fresh-diarizer] [--force]"_s,
               .summary = u"собрать оценочный корпус из полностью размеченных встреч (по умолчанию папка corpus)"_s,
               .matches = Command::whenPresent(u"--export-corpus"_s),
               .run = runExportCorpus});
    chain.add({.position = {CommandStage::Chain, 61},
               .names = {u"--export-meeting"_s},
               .synopsis = u"--export-meeting <начало id встречи> [файл.json]"_s,
               .summary = u"выгрузить эталонную расшифровку одной встречи (по умолчанию eval/gold-<id>.json)"_s,
               .matches = Command::whenValues(u"--export-meeting"_s, 1),
               .run = runExportMeeting});
    chain.add({.position = {CommandStage::Chain, 62},
               .names = {u"--export-spans"_s},
               .synopsis = u"--export-spans <аудиофайл|начало id встречи> [файл.json] [--diarizer pyannote|nemotron|offline]"_s,
               .summary = u"диаризовать файл или системную дорожку встречи и сохранить спаны с эмбеддингами"_s,
               .matches = Command::whenValues(u"--export-spans"_s, 1),
               .run = runExportSpans});
    chain.add({.position = {CommandStage::Chain, 63},
               .names = {u"--embed-ranges"_s},
               .synopsis = u"--embed-ranges <аудиофайл> <диапазоны.json> <выход.json>"_s,
               .summary = u"голосовые эмбеддинги заданных отрезков аудиофайла"_s,
               .matches = Command::whenPresent(u"--embed-ranges"_s),
               .run = runEmbedRanges});
}

} // namespace sayloom
