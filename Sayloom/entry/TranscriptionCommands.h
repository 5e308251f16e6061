#pragma once

namespace sayloom {

class CommandChain;

// The diagnostic transcription commands, rows 3 "--transcribe <file>" (the Whisper engine, with
// time-stamped segments on standard output) and 4 "--transcribe-parakeet <file>" (the Parakeet
// recogniser, the whole text and the recognition time). Neither opens the store nor uses the
// router; both run beside a running copy of the application.
void addTranscriptionCommands(CommandChain &chain);

} // namespace sayloom
