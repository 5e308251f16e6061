#pragma once

#include "foundation/Date.h"

#include <QString>

namespace sayloom {

// Whether a call is being recorded right now, judged from the files alone: one of the 8 newest
// folders of the recordings root (by creation date; a folder without one counts as oldest) holds
// "system.m4a", "mic.m4a" or "mic.caf" modified less than 30 seconds from `moment`, in either
// direction. A root that cannot be listed answers false.
bool recordingTrackWrittenRecently(const QString &recordingsRoot, Date moment);

} // namespace sayloom
