// Linked into every program of the project (not into the core library): the neural networks run
// their operators on OpenMP threads, and OpenMP's threads by default spin at every barrier and
// between parallel regions. On a busy computer a spinning thread burns the time slice of the
// thread it waits for, and a network that keeps up with a call on an idle machine falls behind it.
// With passive waits a waiting thread sleeps at once.
//
// OpenMP reads its settings when its library is initialised, before `main` and before any
// constructor of ours. A function in the program's pre-initialisation array runs earlier still,
// so it can set the policy first. A policy set by the user is kept.
#include <cstdlib>

namespace {

void passiveThreadWaits(int, char **, char **)
{
    ::setenv("OMP_WAIT_POLICY", "passive", 0);
}

} // namespace

__attribute__((section(".preinit_array"), used)) static void (*const passiveThreadWaitsAtStart)(int, char **, char **) =
    passiveThreadWaits;
