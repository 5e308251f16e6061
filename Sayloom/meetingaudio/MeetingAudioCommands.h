#pragma once

namespace sayloom {

class CommandChain;

// Row 45 "--export-audio <id> [путь.m4a]" (one meeting's audio as one .m4a) and row 46
// "--import-recording <файл> [--anyway] [--force]" (one audio or video file as a new meeting).
void addMeetingAudioCommands(CommandChain &chain);

} // namespace sayloom
