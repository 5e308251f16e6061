#pragma once

#include "recognition/VoiceprintAudit.h"

#include <QString>

namespace sayloom {

class CommandChain;

// Row 24 of the chain, "--audit-voiceprints": a read-only report on the voiceprint sets of the
// people the user has named (sets that disagree with themselves, look-alike pairs, people without
// prints) on standard output. Refuses while the application runs (unless "--force"); a store that
// cannot be opened or read ends the command with the reason on standard error and status 1.
void addVoiceprintAuditCommand(CommandChain &chain);

// The report as the command prints it.
QString voiceprintAuditText(const VoiceprintAudit::Report &report);

} // namespace sayloom
