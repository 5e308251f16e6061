#pragma once

#include <QList>
#include <QString>

namespace sayloom {

class Meeting;

// The person profile pass; here only the signature of the meetings a profile is built from.
namespace PersonProfiler {

// "<number of meetings>|<latest start in whole seconds since 1970, fraction cut off>", "0|0" for
// no meetings. Reads each meeting's `startedAt` (observed).
QString meetingsSignature(const QList<Meeting> &meetings);

} // namespace PersonProfiler

} // namespace sayloom
