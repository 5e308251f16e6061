#pragma once

#include <QString>

namespace sayloom::GatedReplay {

// Which oracle a replay runs with.
enum class Oracle { none, merge, pure, both };

// The evaluation switches that the default replay configuration reads from the process
// environment.
namespace ReplayEnvironment {

// False only when "SL_REPLAY_NO_JUDGE" is exactly "1"; read at each call.
bool judgeEnabled();
// "SL_REPLAY_ORACLE" matched whole and case-sensitively: "merge", "pure", "both"; anything else,
// an empty or a missing variable gives none. Read at each call.
Oracle oracle();
// Whether "SL_REPLAY_TRACE_DUMP" is present (any value, also empty); read once per process.
bool dumpTrace();

} // namespace ReplayEnvironment

} // namespace sayloom::GatedReplay
