#include "people/ProjectProfiler.h"

#include "people/PersonProfiler.h"

namespace sayloom::ProjectProfiler {

QString signature(const QList<Meeting> &meetings)
{
    return PersonProfiler::meetingsSignature(meetings);
}

} // namespace sayloom::ProjectProfiler
