#pragma once

#include "meetingaudio/MeetingAudioExport.h"

namespace sayloom {

class Meeting;

// The export request of a meeting: its microphone ("mic.m4a", else "mic.caf") and system tracks
// that exist, its title, start and the names of its participants, and its microphone gate.
MeetingAudioExportRequest exportRequestFor(const Meeting &meeting);

} // namespace sayloom
