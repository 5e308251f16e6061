#include "ProgramInfo.h"

namespace sayloom::ProgramInfo {

QString version()
{
    return QStringLiteral(SAYLOOM_VERSION);
}

} // namespace sayloom::ProgramInfo
