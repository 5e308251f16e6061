#pragma once

#include <QString>

namespace sayloom {

class CommandChain;

// The transcription language of a command: a variable that is set is taken as it is, even empty;
// unset gives "ru".
QString commandLanguage(const char *variable);
// The variable that sets the Whisper engine's transcription language of the commands.
inline constexpr char whisperLanguageVariable[] = "SAYLOOM_WHISPER_LANG";
// A command's path argument taken as it stands, relative paths against the working folder.
QString commandFilePath(const QString &path);

// The diagnostic transcription commands, rows 3 "--transcribe <file>" (the Whisper engine, with
// time-stamped segments on standard output) and 4 "--transcribe-parakeet <file>" (the Parakeet
// recogniser, the whole text and the recognition time). Neither opens the store nor uses the
// router; both run beside a running copy of the application.
void addTranscriptionCommands(CommandChain &chain);

} // namespace sayloom
