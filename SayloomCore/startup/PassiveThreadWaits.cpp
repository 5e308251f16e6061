// Linked into every program of the project (not into the core library): the neural networks run
// their operators on OpenMP threads, and OpenMP's threads by default spin at every barrier and
// between parallel regions. On a busy computer a spinning thread burns the time slice of the
// thread it waits for, and a network that keeps up with a call on an idle machine falls behind it.
// With passive waits a waiting thread sleeps at once.
//
// OpenMP reads its settings from the environment the program was started with, when its library
// is initialised, before `main` and before any constructor of ours; a variable set later changes
// nothing, and even one set by a function of the pre-initialisation array is gone again once the C
// library takes over the start-up environment. So that function, which runs before any library
// is initialised, starts the same program again in its place (same process, same arguments) with
// the policy added to its environment. A policy the user chose is kept, and so is the program's
// plain start when it cannot be started again.
#include <unistd.h>

#include <alloca.h>
#include <cstring>

namespace {

constexpr char policyName[] = "OMP_WAIT_POLICY=";
char passivePolicy[] = "OMP_WAIT_POLICY=passive";

void passiveThreadWaits(int, char **argv, char **envp)
{
    if (!envp || !argv)
        return;
    size_t count = 0;
    for (; envp[count]; ++count)
        if (std::strncmp(envp[count], policyName, sizeof policyName - 1) == 0)
            return;
    char **environment = static_cast<char **>(alloca((count + 2) * sizeof(char *)));
    std::memcpy(environment, envp, count * sizeof(char *));
    environment[count] = passivePolicy;
    environment[count + 1] = nullptr;
    ::execve("/proc/self/exe", argv, environment);
}

} // namespace

__attribute__((section(".preinit_array"), used)) static void (*const passiveThreadWaitsAtStart)(int, char **, char **) =
    passiveThreadWaits;
