#pragma once

#include <QtGlobal>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace sayloom::testing {

// A busy computer beside a test: CPU-bound child processes that spin until the object goes away,
// each stopped by its own process id. Only inside the test environment (where
// SAYLOOM_TEST_ENVIRONMENT_INNER is set); anywhere else it starts nothing, so that a test run on a
// developer's desktop never loads the machine. A child also ends when this process dies.
class CpuLoad {
public:
    static constexpr int kBusyComputer = 8;

    explicit CpuLoad(int processes)
    {
        if (processes <= 0 || qEnvironmentVariableIsEmpty("SAYLOOM_TEST_ENVIRONMENT_INNER"))
            return;
        const pid_t parent = ::getpid();
        for (int i = 0; i < processes; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent)
                    ::_exit(0);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (child > 0)
                m_children.push_back(child);
        }
    }
    ~CpuLoad()
    {
        for (pid_t child : m_children)
            ::kill(child, SIGKILL);
        for (pid_t child : m_children)
            ::waitpid(child, nullptr, 0);
    }
    CpuLoad(const CpuLoad &) = delete;
    CpuLoad &operator=(const CpuLoad &) = delete;

    int running() const { return int(m_children.size()); }

private:
    std::vector<pid_t> m_children;
};

} // namespace sayloom::testing
