#pragma once

#include "ProgramArguments.h"

namespace sayloom {

// The exit status of a graphical start whose store could not be opened.
inline constexpr int storeFailureStatus = 70;

// The graphical start, once no command claimed the run: the argument and single-instance guards,
// the first-run seeding, the store with its launch snapshot, then the menu-bar application until
// it quits. Answers the exit status.
int runGraphicalLaunch(int &argc, char **argv, const ProgramArguments &arguments);

} // namespace sayloom
