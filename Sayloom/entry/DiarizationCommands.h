#pragma once

#include "ProgramArguments.h"

namespace sayloom {

class CommandChain;

// Rows 11 "--turns <file>", 12 "--diarize <file>" and 13 "--identify <file A> <file B>": the
// speaker side of the meeting pipeline on one file, printed. None opens the store.
void addDiarizationCommands(CommandChain &chain);

// The diarizer choice of the evaluation commands ("--diarizer pyannote|nemotron|offline", absent
// means pyannote). A bad value writes its message on standard error and ends with status 2
// (`CommandExit`).
enum class DiarizerChoice { pyannote, nemotron, offline };
DiarizerChoice diarizerChoice(const ProgramArguments &arguments);

} // namespace sayloom
