#pragma once

#include "ProgramArguments.h"

namespace sayloom {

// The graphical start, once no command claimed the run: the argument and single-instance guards,
// the first-run seeding, then the menu-bar application until it quits. Answers the exit status.
int runGraphicalLaunch(int &argc, char **argv, const ProgramArguments &arguments);

} // namespace sayloom
