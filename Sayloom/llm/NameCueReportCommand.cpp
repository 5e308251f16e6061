#include "NameCueReportCommand.h"

#include "entry/CommandChain.h"
#include "entry/CommandLineOutput.h"
#include "entry/InstanceLock.h"
#include "entry/StoreRepairCommands.h"

#include "journal/NameCueJournal.h"
#include "journal/TalkHintReport.h"
#include "llm/NameCueReport.h"
#include "settings/AppSettings.h"
#include "storage/PersistenceController.h"
#include "storage/StoreSchemaStamp.h"
#include "store/ModelContainer.h"

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {
const QString optionName = u"--name-cues-report"_s;
}

int runNameCueReport(const ProgramArguments &arguments)
{
    const bool otherCopyRuns = !otherRunningCopies().isEmpty();
    const bool force = arguments.contains(u"--force");
    const std::optional<StoreSchemaStamp::Stamp> stamp =
        StoreSchemaStamp::read(StoreSchemaStamp::url(AppSettings::StorageLocation::current().storeURL));
    const QString fingerprint = StoreSchemaStamp::fingerprint(PersistenceController::schema());
    if (const std::optional<QString> warning = runningAppSchemaWarning(otherCopyRuns, force, stamp, fingerprint)) {
        writeStandardError(*warning);
        return 1;
    }
    const QString text = NameCueReport::render(arguments.contains(u"--verbose"), commandStore().container().mainContext(),
                                               NameCueJournal::defaultURL());
    writeStandardOutput(text + u'\n');
    return 0;
}

void addNameCueReportCommand(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 1},
               .names = {optionName},
               .synopsis = u"--name-cues-report [--verbose] [--force]"_s,
               .summary = u"отчёт о теневом разборе имён из разговора"_s,
               .matches = Command::whenPresent(optionName),
               .run = [](const ProgramArguments &arguments) { return runNameCueReport(arguments); }});
}

} // namespace sayloom
