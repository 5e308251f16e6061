#include "recognition/ReplayEnvironment.h"

#include <QByteArray>

namespace sayloom::GatedReplay::ReplayEnvironment {

bool judgeEnabled()
{
    return !(qEnvironmentVariableIsSet("SL_REPLAY_NO_JUDGE") && qgetenv("SL_REPLAY_NO_JUDGE") == "1");
}

Oracle oracle()
{
    const QByteArray value = qgetenv("SL_REPLAY_ORACLE");
    if (value == "merge")
        return Oracle::merge;
    if (value == "pure")
        return Oracle::pure;
    if (value == "both")
        return Oracle::both;
    return Oracle::none;
}

bool dumpTrace()
{
    static const bool dump = qEnvironmentVariableIsSet("SL_REPLAY_TRACE_DUMP");
    return dump;
}

} // namespace sayloom::GatedReplay::ReplayEnvironment
