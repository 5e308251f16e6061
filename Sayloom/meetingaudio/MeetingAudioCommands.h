#pragma once

namespace sayloom {

class CommandChain;

// Row 45 "--export-audio <id> [путь.m4a]" (one meeting's audio as one .m4a) and row 46
// "--import-recording <файл> [--anyway] [--force]" (one audio or video file as a new meeting), rows
// 47 "--list-orphan-recordings", 48 "--adopt-recording <папка>" and 65 "--import-recordings <папка>"
// (recording folders without a meeting brought back into the archive).
void addMeetingAudioCommands(CommandChain &chain);

} // namespace sayloom
