#pragma once

#include <QList>
#include <QString>

namespace sayloom {

class Meeting;

// The project summary pass; here only the signature of the meetings a summary is built from.
namespace ProjectProfiler {

// The same text as `PersonProfiler::meetingsSignature`: count, "|", latest start in whole seconds.
QString signature(const QList<Meeting> &meetings);

} // namespace ProjectProfiler

} // namespace sayloom
