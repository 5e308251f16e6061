#pragma once

namespace sayloom {

class CommandChain;

// The commands that change people's voiceprints, each refusing while the application runs (unless
// "--force"), taking a forced snapshot before its first change and saving once:
// row 35 "--remove-meeting-prints" (a person's prints of the given meetings; "--dry-run" shows the
// plan and changes nothing) and row 66 "--import-voiceprints" (applies an exchange file).
void addVoiceprintCommands(CommandChain &chain);

} // namespace sayloom
