// The one place where the program's commands are handed to the chain. Each area that brings
// command-line commands declares an `add…Commands(CommandChain &)` function in its own header and
// calls `chain.add` with the position of each command; it is called from `addProgramCommands`
// below. The position, not the order of the calls, decides which test runs first.
//
// Before the chain (CommandStage::BeforeChain), rows:
//   1 "--mcp-server", 2 "--companion-demo-host", 3 "--live-sim", 4 the signal diagnostics.
// The chain (CommandStage::Chain): rows 1 to 66 in their fixed order, among them the speaker rows
// 2 "--attachment-text", 9 "--asr-bench-turns", 10 "--asr-bench-run", 11 "--turns", 12 "--diarize", 13 "--identify" and the store
// maintenance rows 24 "--audit-voiceprints", 25 "--repair-participants",
// 26 "--repair-named-speakers", 27 "--restore-person", 33 "--recognition-health",
// 34 "--remove-outlier-prints", 35 "--remove-meeting-prints",
// 44 "--retranscribe", 40 "--list-attachments", 41 "--list-notes", 45 "--export-audio", 46 "--import-recording", 66 "--import-voiceprints", the evaluation rows 49 "--changepoint", 50 "--window-gallery", 51 "--export-gallery", 52 "--export-corpus",
// 61 "--export-meeting", 62 "--export-spans", 63 "--embed-ranges", 67–71 the team directory's
// "--directory-…" commands. Commands that open the store call
// `refuseIfAppIsRunning` first.
// After the chain (CommandStage::AfterChain): the entry's own "--help" and "--version".

#include "CommandChain.h"

#include "ASRBench.h"
#include "AttachmentCommands.h"
#include "CommandLineOutput.h"
#include "DiarizationCommands.h"
#include "EchoDirectionCommand.h"
#include "EchoToolCommands.h"
#include "EvaluationCommands.h"
#include "HelpLayout.h"
#include "NotesExport.h"
#include "ProgramInfo.h"
#include "RetranscribeCommand.h"
#include "StoreRepairCommands.h"
#include "TranscriptionCommands.h"
#include "VoiceprintAuditCommand.h"
#include "VoiceprintCommands.h"
#include "live/LiveSimCommand.h"
#include "mcp/MCPService.h"
#include "llm/LanguageModelCommandLine.h"
#include "meetingaudio/MeetingAudioCommands.h"
#include "models/ModelCommandLine.h"
#include "shareddirectory/SharedDirectoryCLI.h"

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

int printHelp()
{
    QString text = u"Sayloom — запись и расшифровка звонков и встреч.\n\n"
                   u"Без команды запускается приложение в области уведомлений:\n"
                   u"  sayloom [sayloom://meeting/<id встречи>]\n"
                   u"  Ссылка на встречу передаётся уже запущенной копии.\n"
                   u"  -sayloom.<ключ> <значение>  задаёт настройку только на этот запуск\n"
                   u"  (например, -sayloom.storage.dataDirectory <папка>).\n\n"
                   u"Команды:\n"_s;
    for (const Command &command : programCommands().commands())
        text += HelpLayout::entry(command.synopsis, command.summary);
    writeStandardOutput(text);
    return 0;
}

int printVersion()
{
    writeStandardOutput(QString::fromUtf16(ProgramInfo::applicationName) + u' ' + ProgramInfo::version() + u'\n');
    return 0;
}

void addEntryCommands(CommandChain &chain)
{
    chain.add({.position = {CommandStage::AfterChain, 1},
               .names = {u"--help"_s},
               .synopsis = u"--help"_s,
               .summary = u"эта справка"_s,
               .matches = Command::whenPresent(u"--help"_s),
               .run = [](const ProgramArguments &) { return printHelp(); }});
    chain.add({.position = {CommandStage::AfterChain, 2},
               .names = {u"--version"_s},
               .synopsis = u"--version"_s,
               .summary = u"версия программы"_s,
               .matches = Command::whenPresent(u"--version"_s),
               .run = [](const ProgramArguments &) { return printVersion(); }});
}

} // namespace

void addProgramCommands(CommandChain &chain)
{
    addEntryCommands(chain);
    addStoreRepairCommands(chain);
    addVoiceprintAuditCommand(chain);
    addVoiceprintCommands(chain);
    addTranscriptionCommands(chain);
    addASRBenchCommands(chain);
    addDiarizationCommands(chain);
    addEchoDirectionCommand(chain);
    addEchoToolCommands(chain);
    addEvaluationCommands(chain);
    addModelCommands(chain);
    addLanguageModelCommands(chain);
    addSharedDirectoryCommands(chain);
    addAttachmentCommands(chain);
    addNotesCommand(chain);
    addLiveSimCommand(chain);
    addMCPServerCommand(chain);
    addMeetingAudioCommands(chain);
    addRetranscribeCommands(chain);
}

} // namespace sayloom
