#pragma once

namespace sayloom {

class CommandChain;

// The evaluation harness's export and probe commands: rows 49 "--changepoint",
// 50 "--window-gallery", 51 "--export-gallery",
// 52 "--export-corpus", 61 "--export-meeting", 62 "--export-spans" and 63 "--embed-ranges". They
// read the archive for reading only and never change it, so they run beside the application.
void addEvaluationCommands(CommandChain &chain);

} // namespace sayloom
