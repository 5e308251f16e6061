#include "entry/CommandChain.h"
#include "entry/CommandRunStyles.h"
#include "entry/GraphicalLaunch.h"
#include "entry/ProgramArguments.h"

#include "foundation/Log.h"
#include "storage/PerfTrace.h"

#include <sys/stat.h>

using namespace sayloom;
using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    ProgramArguments::capture(argc, argv);
    const ProgramArguments &arguments = ProgramArguments::process();
    Log::setEchoToStandardError(true);

    // A run without any "--" argument is a graphical launch: its markers are logged.
    if (!arguments.hasAnyOption()) {
        PerfTrace::setEnabled(true);
        PerfTrace::mark(u"launch.main"_s);
    }

    // Never mask the owner's own permissions; group and other bits stay as inherited.
    const mode_t inherited = ::umask(0);
    ::umask(inherited & 077);

    // The first command whose test claims the run handles it and ends the process.
    if (const auto status = programCommands().run(arguments)) {
        destroyCommandLineApplication();
        return *status;
    }
    return runGraphicalLaunch(argc, argv, arguments);
}
